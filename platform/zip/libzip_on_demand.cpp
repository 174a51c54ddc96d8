// libzip, loaded on the first call instead of with the add-in: the mail host loads the
// add-in at every start, and libzip brings libcrypto, whose thousands of symbol
// relocations (it is linked to bind them all at once) cost more than the rest of the
// add-in's connection. A zip job pays that once, when it first needs the engine.
//
// Linked into the add-in's library only (its other users link libzip itself): these
// definitions stand in for libzip's, which --as-needed then leaves out of the library's
// dependencies. Only the functions the zip engine calls are here.
#include <dlfcn.h>
#include <zip.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/base/host_error.h"

namespace {

void* library() {
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { handle = ::dlopen(TRIMLY_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL); });
    return handle;
}

// libzip's function `name`; null when the library or the function is missing.
template <class F>
F* find(const char* name) {
    void* lib = library();
    return lib ? reinterpret_cast<F*>(::dlsym(lib, name)) : nullptr;
}

// A function whose result the engine needs: its absence is an error the engine's
// actions report (they catch it and end with their internal-error result).
template <class F>
F* need(F* f, const char* name) {
    if (!f) {
        const char* why = ::dlerror();
        throw platform::HostError(platform::err::kFileNotFound,
                                  std::string("cannot use ") + name +
                                      " of " TRIMLY_LIBZIP_SONAME ": " + (why ? why : "not found"));
    }
    return f;
}

}  // namespace

// Each function finds libzip's once. Functions without a result do nothing when it is
// missing: they are the ones destructors call, on objects libzip never made.
#define TRIMLY_LIBZIP(name) static auto* const f = find<decltype(::name)>(#name)

extern "C" {

int zip_close(zip_t* a) {
    TRIMLY_LIBZIP(zip_close);
    return need(f, "zip_close")(a);
}
int zip_delete(zip_t* a, zip_uint64_t b) {
    TRIMLY_LIBZIP(zip_delete);
    return need(f, "zip_delete")(a, b);
}
void zip_discard(zip_t* a) {
    TRIMLY_LIBZIP(zip_discard);
    if (f) f(a);
}
void zip_error_clear(zip_t* a) {
    TRIMLY_LIBZIP(zip_error_clear);
    if (f) f(a);
}
int zip_error_code_system(const zip_error_t* a) {
    TRIMLY_LIBZIP(zip_error_code_system);
    return need(f, "zip_error_code_system")(a);
}
int zip_error_code_zip(const zip_error_t* a) {
    TRIMLY_LIBZIP(zip_error_code_zip);
    return need(f, "zip_error_code_zip")(a);
}
void zip_error_fini(zip_error_t* a) {
    TRIMLY_LIBZIP(zip_error_fini);
    if (f) f(a);
}
void zip_error_init(zip_error_t* a) {
    TRIMLY_LIBZIP(zip_error_init);
    need(f, "zip_error_init")(a);
}
void zip_error_set(zip_error_t* a, int b, int c) {
    TRIMLY_LIBZIP(zip_error_set);
    if (f) f(a, b, c);
}
zip_int64_t zip_error_to_data(const zip_error_t* a, void* b, zip_uint64_t c) {
    TRIMLY_LIBZIP(zip_error_to_data);
    return need(f, "zip_error_to_data")(a, b, c);
}
int zip_fclose(zip_file_t* a) {
    TRIMLY_LIBZIP(zip_fclose);
    return need(f, "zip_fclose")(a);
}
zip_int64_t zip_file_add(zip_t* a, const char* b, zip_source_t* c, zip_flags_t d) {
    TRIMLY_LIBZIP(zip_file_add);
    return need(f, "zip_file_add")(a, b, c, d);
}
zip_error_t* zip_file_get_error(zip_file_t* a) {
    TRIMLY_LIBZIP(zip_file_get_error);
    return need(f, "zip_file_get_error")(a);
}
int zip_file_get_external_attributes(zip_t* a, zip_uint64_t b, zip_flags_t c, zip_uint8_t* d,
                                     zip_uint32_t* e) {
    TRIMLY_LIBZIP(zip_file_get_external_attributes);
    return need(f, "zip_file_get_external_attributes")(a, b, c, d, e);
}
int zip_file_replace(zip_t* a, zip_uint64_t b, zip_source_t* c, zip_flags_t d) {
    TRIMLY_LIBZIP(zip_file_replace);
    return need(f, "zip_file_replace")(a, b, c, d);
}
int zip_file_set_encryption(zip_t* a, zip_uint64_t b, zip_uint16_t c, const char* d) {
    TRIMLY_LIBZIP(zip_file_set_encryption);
    return need(f, "zip_file_set_encryption")(a, b, c, d);
}
int zip_file_set_external_attributes(zip_t* a, zip_uint64_t b, zip_flags_t c, zip_uint8_t d,
                                     zip_uint32_t e) {
    TRIMLY_LIBZIP(zip_file_set_external_attributes);
    return need(f, "zip_file_set_external_attributes")(a, b, c, d, e);
}
int zip_file_set_mtime(zip_t* a, zip_uint64_t b, time_t c, zip_flags_t d) {
    TRIMLY_LIBZIP(zip_file_set_mtime);
    return need(f, "zip_file_set_mtime")(a, b, c, d);
}
zip_file_t* zip_fopen_index_encrypted(zip_t* a, zip_uint64_t b, zip_flags_t c, const char* d) {
    TRIMLY_LIBZIP(zip_fopen_index_encrypted);
    return need(f, "zip_fopen_index_encrypted")(a, b, c, d);
}
zip_int64_t zip_fread(zip_file_t* a, void* b, zip_uint64_t c) {
    TRIMLY_LIBZIP(zip_fread);
    return need(f, "zip_fread")(a, b, c);
}
zip_error_t* zip_get_error(zip_t* a) {
    TRIMLY_LIBZIP(zip_get_error);
    return need(f, "zip_get_error")(a);
}
const char* zip_get_name(zip_t* a, zip_uint64_t b, zip_flags_t c) {
    TRIMLY_LIBZIP(zip_get_name);
    return need(f, "zip_get_name")(a, b, c);
}
zip_int64_t zip_get_num_entries(zip_t* a, zip_flags_t b) {
    TRIMLY_LIBZIP(zip_get_num_entries);
    return need(f, "zip_get_num_entries")(a, b);
}
zip_int64_t zip_name_locate(zip_t* a, const char* b, zip_flags_t c) {
    TRIMLY_LIBZIP(zip_name_locate);
    return need(f, "zip_name_locate")(a, b, c);
}
zip_t* zip_open_from_source(zip_source_t* a, int b, zip_error_t* c) {
    TRIMLY_LIBZIP(zip_open_from_source);
    return need(f, "zip_open_from_source")(a, b, c);
}
int zip_register_cancel_callback_with_state(zip_t* a, zip_cancel_callback b, void (*c)(void*),
                                            void* d) {
    TRIMLY_LIBZIP(zip_register_cancel_callback_with_state);
    return need(f, "zip_register_cancel_callback_with_state")(a, b, c, d);
}
int zip_register_progress_callback_with_state(zip_t* a, double b, zip_progress_callback c,
                                              void (*d)(void*), void* e) {
    TRIMLY_LIBZIP(zip_register_progress_callback_with_state);
    return need(f, "zip_register_progress_callback_with_state")(a, b, c, d, e);
}
int zip_set_archive_comment(zip_t* a, const char* b, zip_uint16_t c) {
    TRIMLY_LIBZIP(zip_set_archive_comment);
    return need(f, "zip_set_archive_comment")(a, b, c);
}
int zip_set_file_compression(zip_t* a, zip_uint64_t b, zip_int32_t c, zip_uint32_t d) {
    TRIMLY_LIBZIP(zip_set_file_compression);
    return need(f, "zip_set_file_compression")(a, b, c, d);
}
zip_source_t* zip_source_buffer(zip_t* a, const void* b, zip_uint64_t c, int d) {
    TRIMLY_LIBZIP(zip_source_buffer);
    return need(f, "zip_source_buffer")(a, b, c, d);
}
zip_source_t* zip_source_buffer_create(const void* a, zip_uint64_t b, int c, zip_error_t* d) {
    TRIMLY_LIBZIP(zip_source_buffer_create);
    return need(f, "zip_source_buffer_create")(a, b, c, d);
}
int zip_source_close(zip_source_t* a) {
    TRIMLY_LIBZIP(zip_source_close);
    return need(f, "zip_source_close")(a);
}
zip_source_t* zip_source_file(zip_t* a, const char* b, zip_uint64_t c, zip_int64_t d) {
    TRIMLY_LIBZIP(zip_source_file);
    return need(f, "zip_source_file")(a, b, c, d);
}
zip_source_t* zip_source_file_create(const char* a, zip_uint64_t b, zip_int64_t c, zip_error_t* d) {
    TRIMLY_LIBZIP(zip_source_file_create);
    return need(f, "zip_source_file_create")(a, b, c, d);
}
void zip_source_free(zip_source_t* a) {
    TRIMLY_LIBZIP(zip_source_free);
    if (f) f(a);
}
zip_source_t* zip_source_function(zip_t* a, zip_source_callback b, void* c) {
    TRIMLY_LIBZIP(zip_source_function);
    return need(f, "zip_source_function")(a, b, c);
}
void zip_source_keep(zip_source_t* a) {
    TRIMLY_LIBZIP(zip_source_keep);
    need(f, "zip_source_keep")(a);
}
int zip_source_open(zip_source_t* a) {
    TRIMLY_LIBZIP(zip_source_open);
    return need(f, "zip_source_open")(a);
}
zip_int64_t zip_source_read(zip_source_t* a, void* b, zip_uint64_t c) {
    TRIMLY_LIBZIP(zip_source_read);
    return need(f, "zip_source_read")(a, b, c);
}
int zip_source_stat(zip_source_t* a, zip_stat_t* b) {
    TRIMLY_LIBZIP(zip_source_stat);
    return need(f, "zip_source_stat")(a, b);
}
int zip_stat_index(zip_t* a, zip_uint64_t b, zip_flags_t c, zip_stat_t* d) {
    TRIMLY_LIBZIP(zip_stat_index);
    return need(f, "zip_stat_index")(a, b, c, d);
}
void zip_stat_init(zip_stat_t* a) {
    TRIMLY_LIBZIP(zip_stat_init);
    need(f, "zip_stat_init")(a);
}

// Variadic, so it cannot be handed on; it only sets bits, as libzip's does.
zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t first, ...) {
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(first);
    va_list commands;
    va_start(commands, first);
    for (int cmd = va_arg(commands, int); cmd >= 0; cmd = va_arg(commands, int))
        bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd);
    va_end(commands);
    return bitmap;
}

}  // extern "C"
