// The sound setting kept as one number under the machine's registry key.
#include <windows.h>

#include "play/sound_flag.h"
#include "settings.h"

static const char g_szSubKey[] = "Software\\Quillmoor\\Bonkaboo";
static const char g_szValue[] = "Sound";

void LoadSoundSetting() {
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, g_szSubKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) {
        return; // keep the flag as it was: on at start-up
    }
    // Preset to 0 so that a stored value shorter than four bytes counts as the little-endian
    // number its own bytes make: one byte 00 is off, one byte 05 is on, no bytes at all is off.
    DWORD dwData = 0;
    DWORD dwType;
    DWORD cbData = sizeof(dwData);
    if (RegQueryValueExA(hKey, g_szValue, NULL, &dwType, reinterpret_cast<LPBYTE>(&dwData),
                         &cbData) == ERROR_SUCCESS) {
        g_bSound = dwData != 0 ? 1 : 0;
    }
    RegCloseKey(hKey);
}

void SaveSoundSetting() {
    HKEY hKey;
    DWORD dwDisposition;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, g_szSubKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &hKey, &dwDisposition) != ERROR_SUCCESS) {
        return;
    }
    DWORD dwData = g_bSound ? 1 : 0;
    RegSetValueExA(hKey, g_szValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwData),
                   sizeof(dwData));
    RegCloseKey(hKey);
}
