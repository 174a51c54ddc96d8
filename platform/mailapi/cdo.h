#pragma once
// Collaboration Data Objects as the add-in uses them: a session over the profile the
// mail host runs, its information stores, folders, messages, filters, attachments and
// fields by property tag or by name. Created by ProgID ("MAPI.Session"), so a host
// without CDO installed fails that creation. Failing calls raise HostError with the
// CDO error numbers below.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mailapi/events.h"
#include "platform/mailapi/result_codes.h"

namespace trimly::host::cdo {

// Property tags the add-in reads or filters on.
inline constexpr long PR_HASATTACH = 0x0E1B000B;
inline constexpr long PR_ATTACH_SIZE = 0x0E200003;
inline constexpr long PR_STORE_SUPPORT_MASK = 0x340D0003;
inline constexpr long PR_CONTAINER_CLASS = 0x3613001E;
inline constexpr long PR_ATTACH_CONTENT_ID = 0x3712001E;
inline constexpr long PR_MESSAGE_CLASS = 0x001A001E;
inline constexpr long PR_SUBJECT = 0x0037001E;
inline constexpr long PR_DISPLAY_NAME = 0x3001001E;
inline constexpr long PR_ATTACH_FILENAME = 0x3704001E;
inline constexpr long PR_ATTACH_MIME_TAG = 0x370E001E;
// Bit 1: signed, bit 2: encrypted.
inline constexpr long PR_SECURITY_FLAGS = 0x6E010003;
inline constexpr long SECURITY_SIGNED = 0x1;
inline constexpr long SECURITY_ENCRYPTED = 0x2;

// Support-mask bits (PR_STORE_SUPPORT_MASK).
inline constexpr long STORE_ENTRYID_UNIQUE = 0x00000001;
inline constexpr long STORE_READONLY = 0x00000002;
inline constexpr long STORE_SEARCH_OK = 0x00000004;
inline constexpr long STORE_MODIFY_OK = 0x00000008;
inline constexpr long STORE_CREATE_OK = 0x00000010;
inline constexpr long STORE_ATTACH_OK = 0x00000020;
inline constexpr long STORE_OLE_OK = 0x00000040;
inline constexpr long STORE_SUBMIT_OK = 0x00000080;
inline constexpr long STORE_NOTIFY_OK = 0x00000100;
inline constexpr long STORE_MV_PROPS_OK = 0x00000200;
inline constexpr long STORE_CATEGORIZE_OK = 0x00000400;
inline constexpr long STORE_RTF_OK = 0x00000800;
inline constexpr long STORE_RESTRICTION_OK = 0x00001000;
inline constexpr long STORE_SORT_OK = 0x00002000;
inline constexpr long STORE_PUBLIC_FOLDERS = 0x00004000;
inline constexpr long STORE_UNCOMPRESSED_RTF = 0x00008000;
inline constexpr long STORE_HTML_OK = 0x00010000;
inline constexpr long STORE_ANSI_OK = 0x00020000;
inline constexpr long STORE_UNICODE_OK = 0x00040000;
inline constexpr long STORE_PUSHER_OK = 0x00800000;

// Attachment types.
inline constexpr int CdoFileData = 1;
inline constexpr int CdoFileLink = 2;
inline constexpr int CdoOLE = 3;
inline constexpr int CdoEmbeddedMessage = 4;

// Field value classes for Fields.Add.
inline constexpr int vbInteger = 2;
inline constexpr int vbLong = 3;
inline constexpr int vbDate = 7;
inline constexpr int vbString = 8;
inline constexpr int vbBoolean = 11;

// Error numbers, negative as the original runtime reported them.
inline constexpr long CdoE_NOT_FOUND = MAPI_E_NOT_FOUND;
inline constexpr long CdoE_LOGON_FAILED = hresult(0x80040111);
inline constexpr long CdoE_NOT_LOGGED_ON =
    hresult(0x80040405);  // "[Collaboration Data Objects - [E_NOT_LOGGED_ON]]"
inline constexpr long CdoE_INVALID_PARAMETER = hresult(0x80070057);
inline constexpr long CdoE_CALL_FAILED = hresult(0x80004005);

// PS_PUBLIC_STRINGS {00020329-0000-0000-C000-000000000046} in CDO's byte-order form: the
// set named properties live in, and the set of an Outlook item's user properties.
inline constexpr const char* CdoPropSetID_PublicStrings = "2903020000000000C000000000000046";

class Field {
  public:
    virtual ~Field() = default;
    virtual std::string Name() const = 0;  // empty for a tagged property
    virtual long ID() const = 0;           // the tag; 0 for a named property
    virtual Variant Value() const = 0;
    virtual void set_Value(const Variant& v) = 0;
};

class Fields {
  public:
    virtual ~Fields() = default;
    virtual long Count() const = 0;
    // A number up to Count is an index (from 1), a larger one a property tag.
    virtual std::shared_ptr<Field> Item(long index_or_tag) = 0;
    virtual std::shared_ptr<Field> Item(const std::string& name) = 0;
    // A named property of the set given (empty: public strings).
    virtual std::shared_ptr<Field> Add(const std::string& name, int value_class,
                                       const Variant& value,
                                       const std::string& propset_id = {}) = 0;
    // A tagged property (filters use this for their conditions).
    virtual std::shared_ptr<Field> Add(long tag, const Variant& value) = 0;
};

class Attachment {
  public:
    virtual ~Attachment() = default;
    virtual int Type() const = 0;
    virtual std::string Name() const = 0;
    virtual std::shared_ptr<cdo::Fields> Fields() = 0;
    virtual void WriteToFile(const std::string& path) = 0;
    // Takes effect at the message's Update.
    virtual void Delete() = 0;
};

class Attachments {
  public:
    virtual ~Attachments() = default;
    virtual long Count() const = 0;
    virtual std::shared_ptr<cdo::Attachment> Item(long index) = 0;  // from 1
    // Type 1: the file at `source` becomes the attachment's data; appended.
    virtual std::shared_ptr<cdo::Attachment> Add(const std::string& name, int type,
                                                 const std::string& source) = 0;
};

class Message {
  public:
    virtual ~Message() = default;
    virtual std::string ID() const = 0;
    virtual std::string StoreID() const = 0;
    virtual std::string FolderID() const = 0;
    virtual std::string Type() const = 0;  // the message class
    virtual void set_Type(const std::string& v) = 0;
    virtual std::string Subject() const = 0;
    virtual void set_Subject(const std::string& v) = 0;
    virtual std::string Text() const = 0;
    virtual void set_Text(const std::string& v) = 0;
    virtual std::shared_ptr<cdo::Attachments> Attachments() = 0;
    virtual std::shared_ptr<cdo::Fields> Fields() = 0;
    // Commits every change made through this object.
    virtual void Update() = 0;
    virtual void Delete() = 0;
};

class MessageFilter {
  public:
    virtual ~MessageFilter() = default;
    virtual std::string Type() const = 0;
    virtual void set_Type(const std::string& message_class) = 0;
    virtual std::shared_ptr<cdo::Fields> Fields() = 0;
};

class Messages {
  public:
    virtual ~Messages() = default;
    virtual long Count() = 0;
    virtual std::shared_ptr<Message> Item(long index) = 0;  // from 1
    virtual std::shared_ptr<Message> GetFirst() = 0;        // empty when none
    virtual std::shared_ptr<Message> GetNext() = 0;         // empty past the end
    virtual std::shared_ptr<MessageFilter> Filter() = 0;
    // A new message of this collection (hidden when the collection is a folder's
    // hidden messages); stored at its Update.
    virtual std::shared_ptr<Message> Add(const std::string& subject = {},
                                         const std::string& text = {},
                                         const std::string& type = {}) = 0;
};

class Folder;

class Folders {
  public:
    virtual ~Folders() = default;
    virtual long Count() = 0;
    virtual std::shared_ptr<Folder> Item(long index) = 0;  // from 1
};

class Folder {
  public:
    virtual ~Folder() = default;
    virtual std::string ID() const = 0;
    virtual std::string StoreID() const = 0;
    virtual std::string Name() const = 0;
    virtual std::shared_ptr<cdo::Fields> Fields() = 0;
    virtual std::shared_ptr<cdo::Messages> Messages() = 0;
    virtual std::shared_ptr<cdo::Messages> HiddenMessages() = 0;
    virtual std::shared_ptr<cdo::Folders> Folders() = 0;
};

class InfoStore {
  public:
    virtual ~InfoStore() = default;
    virtual std::string ID() const = 0;
    virtual std::string Name() const = 0;
    virtual std::string ProviderName() const = 0;
    virtual std::shared_ptr<cdo::Fields> Fields() = 0;
    virtual std::shared_ptr<Folder> RootFolder() = 0;
};

class Session {
  public:
    static constexpr const char* kInterfaceId = "Trimly.MAPI.Session";
    virtual ~Session() = default;
    // An empty profile name with new_session false attaches to the session of the
    // running mail host.
    virtual void Logon(const std::string& profile_name = {}, const std::string& password = {},
                       bool show_dialog = true, bool new_session = true) = 0;
    virtual void Logoff() = 0;
    virtual std::string Version() const = 0;
    virtual std::shared_ptr<Folder> Inbox() = 0;
    virtual std::shared_ptr<Folder> GetFolder(const std::string& folder_id,
                                              const std::string& store_id = {}) = 0;
    virtual std::shared_ptr<Message> GetMessage(const std::string& message_id,
                                                const std::string& store_id = {}) = 0;
    // Empty store_id: the default store.
    virtual std::shared_ptr<InfoStore> GetInfoStore(const std::string& store_id = {}) = 0;
};

}  // namespace trimly::host::cdo

namespace trimly::host {

// Windows Installer automation ("WindowsInstaller.Installer"), for the features of the
// mail host's product.
inline constexpr long INSTALLSTATE_UNKNOWN = -1;
inline constexpr long INSTALLSTATE_ABSENT = 2;
inline constexpr long INSTALLSTATE_LOCAL = 3;

class Installer {
  public:
    static constexpr const char* kInterfaceId = "Trimly.WindowsInstaller.Installer";
    virtual ~Installer() = default;
    virtual long FeatureState(const std::string& product_code, const std::string& feature) = 0;
    virtual void ConfigureFeature(const std::string& product_code, const std::string& feature,
                                  long install_state) = 0;
};

}  // namespace trimly::host
