// Which client library each top-level collection gets: a search of "Drivers\HID\LoadClients"
// from the most specific key to "Default", then the loading of the library the key names.
#include <windows.h>

#include <string.h>

#include "hid_records.h"

namespace {

const WCHAR kLoadClients[] = TEXT("Drivers\\HID\\LoadClients");
const DWORD kNameChars = 260;  // key names and the "Dll" value: up to 259 characters

// One level of the search: the numbers its candidate names are made of, most specific first.
struct SearchLevel {
  DWORD count;
  DWORD numbers[3];
};

// The candidate with the first k numbers: "%u_%u_..." without the last "_", or "Default".
void CandidateName(const SearchLevel& level, DWORD k, WCHAR* name) {
  if (k == 0) {
    wcscpy(name, TEXT("Default"));
    return;
  }
  name[0] = 0;
  for (DWORD i = 0; i < k; ++i) wsprintfW(name + wcslen(name), TEXT("%u_"), level.numbers[i]);
  name[wcslen(name) - 1] = 0;
}

// Depth first, most specific candidate first at every level: the first key found at the last
// level ends the search, its path in `found`.
BOOL SearchLevelFrom(HKEY parent, const SearchLevel* levels, DWORD level, WCHAR* path, WCHAR* found) {
  for (DWORD k = levels[level].count + 1; k-- > 0;) {
    WCHAR name[64];
    CandidateName(levels[level], k, name);
    HKEY key = NULL;
    if (RegOpenKeyExW(parent, name, 0, 0, &key) != ERROR_SUCCESS) continue;
    size_t length = wcslen(path);
    wsprintfW(path + length, TEXT("\\%s"), name);
    BOOL done = level == 2 ? TRUE : SearchLevelFrom(key, levels, level + 1, path, found);
    if (level == 2) wcscpy(found, path);
    path[length] = 0;
    RegCloseKey(key);
    if (done) return TRUE;
  }
  return FALSE;
}

// The client key: the first subkey of the key found.
BOOL FindClientKey(const CollectionIds* ids, WCHAR* clientKey) {
  HKEY root = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLoadClients, 0, 0, &root) != ERROR_SUCCESS) return FALSE;
  const SearchLevel levels[3] = {
      {3, {ids->VendorId, ids->ProductId, ids->ReleaseNumber}},
      {2, {ids->InterfaceNumber, ids->CollectionNumber, 0}},
      {2, {ids->UsagePage, ids->Usage, 0}},
  };
  WCHAR path[3 * 64 + 64];
  WCHAR found[sizeof path / sizeof path[0]];
  wcscpy(path, kLoadClients);
  BOOL ok = SearchLevelFrom(root, levels, 0, path, found);
  RegCloseKey(root);
  if (!ok) return FALSE;
  HKEY key = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, found, 0, 0, &key) != ERROR_SUCCESS) return FALSE;
  WCHAR sub[kNameChars];
  DWORD chars = kNameChars;
  ok = RegEnumKeyExW(key, 0, sub, &chars, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (ok) wsprintfW(clientKey, TEXT("%s\\%s"), found, sub);
  return ok;
}

BOOL ReadNumber(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  return RegQueryValueExW(key, name, NULL, &type, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

// "RemoteWakeup" and "IdleRate" are sent before the library is loaded, whatever it answers.
void ApplyDeviceSettings(HidDevice* device, DWORD collection, HKEY key) {
  HidInterface* hif = device->Interface;
  DWORD value = 0;
  if (ReadNumber(key, TEXT("RemoteWakeup"), &value) && value != 0) EnableRemoteWakeup(hif);
  if (!ReadNumber(key, TEXT("IdleRate"), &value)) return;
  const HIDP_DEVICE_DESC& d = device->Description;
  for (ULONG i = 0; i < d.ReportIDsLength; ++i) {
    if (d.ReportIDs[i].CollectionNumber == d.CollectionDesc[collection].CollectionNumber) {
      SendSetIdle(hif, value, d.ReportIDs[i].ReportID);
    }
  }
}

// Room for 259 characters and their terminator, as a stored string holds them.
BOOL ReadDllName(HKEY key, WCHAR* dll) {
  DWORD type = 0, size = kNameChars * sizeof(WCHAR);
  if (RegQueryValueExW(key, TEXT("Dll"), NULL, &type, reinterpret_cast<LPBYTE>(dll), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return FALSE;
  }
  DWORD chars = size / sizeof(WCHAR);
  dll[chars < kNameChars ? chars : kNameChars - 1] = 0;  // terminated whatever the value held
  return TRUE;
}

struct AttachCall {
  PFN_HID_DEVICE_ATTACH attach;
  HidClient* client;
  const CollectionIds* ids;
  BOOL result;
};

void CallAttach(void* p) {
  AttachCall* c = static_cast<AttachCall*>(p);
  c->result = c->attach(c->client, &g_ClientTable, c->ids, c->client->PreparsedData, &c->client->ClientContext, 0);
}

// Offers the collection to the library; a fault inside the call counts as a refusal.
void OfferCollection(HidClient* client, const CollectionIds* ids, LPCWSTR dll) {
  HMODULE module = LoadLibraryW(dll);
  if (module == NULL) return;
  AttachCall call = {reinterpret_cast<PFN_HID_DEVICE_ATTACH>(
                         reinterpret_cast<void (*)()>(GetProcAddressW(module, TEXT("HIDDeviceAttach")))),
                     client, ids, FALSE};
  if (call.attach == NULL || !GuardedCall(CallAttach, &call) || call.result != 1) {
    client->ClientContext = NULL;
    FreeLibrary(module);
    return;
  }
  client->ClientModule = module;
  QueueSetAccepting(client->Queue, TRUE);
}

}  // namespace

void LoadClients(HidDevice* device, const CollectionIds* base) {
  const HIDP_DEVICE_DESC& d = device->Description;
  for (ULONG i = 0; i < d.CollectionDescLength; ++i) {
    CollectionIds ids = *base;
    ids.CollectionNumber = d.CollectionDesc[i].CollectionNumber;
    ids.UsagePage = d.CollectionDesc[i].UsagePage;
    ids.Usage = d.CollectionDesc[i].Usage;
    WCHAR client_key[3 * 64 + 2 * kNameChars];
    if (!FindClientKey(&ids, client_key)) continue;
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, client_key, 0, 0, &key) != ERROR_SUCCESS) continue;
    ApplyDeviceSettings(device, i, key);
    WCHAR dll[kNameChars];
    BOOL named = ReadDllName(key, dll);
    RegCloseKey(key);
    if (named) OfferCollection(&device->Clients[i], &ids, dll);
  }
}
