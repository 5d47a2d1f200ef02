// Run by the installer (elevated): creates the program's machine key and gives the built-in
// Users group full control of that one key, so that a standard account keeps its sound setting.
#include <windows.h>
#include <aclapi.h>

#include <vector>

static const wchar_t g_szSubKey[] = L"Software\\Quillmoor\\Bonkaboo";

// Whether the DACL already holds the grant: an allow entry for the SID, with every right of
// KEY_ALL_ACCESS, set on this key itself. Installing again then leaves the DACL as it is.
static bool HasGrant(PACL pDacl, PSID pSid) {
    if (pDacl == NULL) {
        return false;
    }
    for (DWORD i = 0; i < pDacl->AceCount; i++) {
        LPVOID pAce;
        if (!GetAce(pDacl, i, &pAce)) {
            return false;
        }
        const ACCESS_ALLOWED_ACE* pAllow = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
        if (pAllow->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            (pAllow->Header.AceFlags & (INHERITED_ACE | INHERIT_ONLY_ACE)) == 0 &&
            (pAllow->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS &&
            EqualSid(const_cast<DWORD*>(&pAllow->SidStart), pSid)) {
            return true;
        }
    }
    return false;
}

// Adds the grant to the key's DACL, keeping every entry it has (those inherited from above
// too) and its inheritance flags; nothing is written to any other key.
static LONG GrantUsers(HKEY hKey) {
    DWORD cbSid = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(cbSid);
    if (!CreateWellKnownSid(WinBuiltinUsersSid, NULL, sid.data(), &cbSid)) {
        return static_cast<LONG>(GetLastError());
    }

    DWORD cbSd = 0;
    LONG lResult = RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, NULL, &cbSd);
    if (lResult != ERROR_INSUFFICIENT_BUFFER) {
        return lResult == ERROR_SUCCESS ? ERROR_INVALID_SECURITY_DESCR : lResult;
    }
    std::vector<BYTE> oldSd(cbSd);
    lResult = RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, oldSd.data(), &cbSd);
    if (lResult != ERROR_SUCCESS) {
        return lResult;
    }
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pOldDacl = NULL;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    if (!GetSecurityDescriptorDacl(oldSd.data(), &bPresent, &pOldDacl, &bDefaulted) ||
        !GetSecurityDescriptorControl(oldSd.data(), &control, &dwRevision)) {
        return static_cast<LONG>(GetLastError());
    }
    if (!bPresent) {
        // No DACL at all already lets everyone in; a DACL of one entry would shut others out.
        return ERROR_SUCCESS;
    }
    if (HasGrant(pOldDacl, sid.data())) {
        return ERROR_SUCCESS;
    }

    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = KEY_ALL_ACCESS;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE; // this key only, not keys made under it
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
    PACL pNewDacl = NULL;
    DWORD dwError = SetEntriesInAclW(1, &access, pOldDacl, &pNewDacl);
    if (dwError != ERROR_SUCCESS) {
        return static_cast<LONG>(dwError);
    }

    SECURITY_DESCRIPTOR sd;
    const SECURITY_DESCRIPTOR_CONTROL kept = SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED;
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd, TRUE, pNewDacl, FALSE) ||
        !SetSecurityDescriptorControl(&sd, kept, control & kept)) {
        lResult = static_cast<LONG>(GetLastError());
    } else {
        lResult = RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, &sd);
    }
    LocalFree(pNewDacl);
    return lResult;
}

// The exit code is 0 when the key exists with the grant, else the Win32 error code.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HKEY hKey;
    LONG lResult = RegCreateKeyExW(HKEY_LOCAL_MACHINE, g_szSubKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                   READ_CONTROL | WRITE_DAC | KEY_WOW64_64KEY, NULL, &hKey, NULL);
    if (lResult != ERROR_SUCCESS) {
        return static_cast<int>(lResult);
    }
    lResult = GrantUsers(hKey);
    RegCloseKey(hKey);
    return static_cast<int>(lResult);
}
