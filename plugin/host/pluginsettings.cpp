/*
 * Stores numbered settings as registry values under a per-application key of the current user. The
 * number selects a value name and a fallback from one table, and reads and writes alike first
 * reject unknown numbers through ValueName. Reads open the existing key and create nothing, while
 * writes create the path as needed. The write methods return no status, so a failed write goes
 * unreported to the caller.
 */
#include "plugin/host/pluginsettings.h"

#include "platform/win32/registry.h"
#include "plugin/text/widetext.h"

namespace {

// ReadNumber returns the fallback when no usable value is stored; ReadString does not use it.
struct SettingInfo {
    const WCHAR* name;
    int fallback;
};

// Indexed by setting number; entry 0 is no setting.
const SettingInfo kSettings[] = {
    {nullptr, 0},
    {WIDE("CheckInOnClose"), 2},
    {WIDE("CheckOutOnOpen"), 2},
    {WIDE("CheckOutOnReopen"), 2},
    {WIDE("CheckInOnAdd"), 2},
    {WIDE("LockOnCheckOut"), 2},
    {WIDE("ShowConfirmationDialogs"), 1},
    {WIDE("OtherChangelistDocuments"), 1},
    {WIDE("UpdateFileReferencesOnOpen"), 2},
    {WIDE("TarnwickOpenViewType"), 1},
    {WIDE("TarnwickOpenWidth"), 0},
    {WIDE("TarnwickOpenHeight"), 0},
    {WIDE("ServerOnline"), 1},
    {WIDE("TarnwickOpenDir"), 0},
    {WIDE("TarnwickOpenFileType"), 0},
    {WIDE("RevertOnClose"), 0},
};

// Must equal the table's last index: the 16 rows run from 0 to 15.
constexpr int kLastSetting = 15;
constexpr DWORD kStringBufferBytes = 4096;

// A registry key closed when it goes out of scope.
class Key {
public:
    Key() = default;
    ~Key()
    {
        if (handle)
            RegCloseKey(handle);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // For an empty Key only: a second handle written through it would replace the first without
    // closing it.
    HKEY* Out() { return &handle; }
    HKEY Get() const { return handle; }

private:
    HKEY handle = nullptr;
};

// Opens (creating as needed) Software\Tarn\<application> for writing.
// "Software" always exists on a real system; a fresh registry may lack it.
bool OpenForWrite(const WCHAR* application, Key& key)
{
    // Each key is opened relative to the one before, and the chain stops at the first failure. The
    // two intermediate keys close on return, and only the last stays open in the caller's Key.
    Key software, tarn;
    return RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software"), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_CREATE_SUB_KEY, nullptr, software.Out(), nullptr) == ERROR_SUCCESS &&
           RegCreateKeyExW(software.Get(), WIDE("Tarn"), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, tarn.Out(), nullptr) == ERROR_SUCCESS &&
           RegCreateKeyExW(tarn.Get(), application, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           key.Out(), nullptr) == ERROR_SUCCESS;
}

}  // namespace

// The full path serves the reads; the writes pass the application name to OpenForWrite, which goes
// down key by key.
PluginSettings::PluginSettings(const WCHAR* applicationName) : applicationName(applicationName)
{
    SetWide(keyPath, WIDE("Software\\Tarn\\"));
    AppendWide(keyPath, applicationName);
}

// Numbers such as 0 and 16 give null, which the other methods take as "no such setting".
const WCHAR* PluginSettings::ValueName(int number)
{
    return number >= 1 && number <= kLastSetting ? kSettings[number].name : nullptr;
}

int PluginSettings::ReadNumber(int number) const
{
    const WCHAR* name = ValueName(number);
    if (!name)
        return 0;
    Key key;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    // Type and size are both checked, since a short string of four bytes would also fit into the
    // variable and pass for a number.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, WideText(keyPath), 0, KEY_QUERY_VALUE, key.Out()) == ERROR_SUCCESS &&
        RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
        return static_cast<int>(value);
    return kSettings[number].fallback;
}

// Returns false for an unknown number, a missing value, another type or a text over 4096 bytes,
// and leaves out unchanged in those cases.
bool PluginSettings::ReadString(int number, StrBuf& out) const
{
    const WCHAR* name = ValueName(number);
    if (!name)
        return false;
    Key key;
    DWORD type = REG_NONE;
    WCHAR text[kStringBufferBytes / 2];
    DWORD size = kStringBufferBytes;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, WideText(keyPath), 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // A stored text need not carry its terminator: it ends at the first zero
    // or at the bytes read, and a full buffer gives up its last unit to one.
    int units = static_cast<int>(size / 2);
    if (units == kStringBufferBytes / 2)
        --units;
    int length = 0;
    while (length < units && text[length])
        ++length;
    // Cleared only after the read has succeeded, so a failure keeps the caller's old text.
    out.Clear();
    AppendWide(out, text, length);
    return true;
}

void PluginSettings::WriteNumber(int number, int value) const
{
    const WCHAR* name = ValueName(number);
    Key key;
    if (!name || !OpenForWrite(applicationName, key))
        return;
    // The conversion keeps negative values: -1 is stored as 0xFFFFFFFF, and ReadNumber casts it
    // back to -1.
    DWORD data = static_cast<DWORD>(value);
    RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

void PluginSettings::WriteString(int number, const WCHAR* text) const
{
    const WCHAR* name = ValueName(number);
    Key key;
    if (!name || !OpenForWrite(applicationName, key))
        return;
    // The size is in bytes and includes the terminator: "abc" gives 3 * 2 + 2 = 8. The text must
    // therefore be zero-terminated.
    DWORD bytes = static_cast<DWORD>(WideLength(text)) * 2 + 2;
    RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}
