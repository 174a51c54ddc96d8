/*
 * Declares the single interface the test class library implements, identified by a string id.
 */
#pragma once
#include <string>

namespace test_com {
class IGreeter {
  public:
    static constexpr const char* kInterfaceId = "test_com.IGreeter";
    virtual ~IGreeter() = default;
    virtual std::string greet(const std::string& name) = 0;
};
}  // namespace test_com
