// Reads a machine key's security as the installer left it, and opens the key as a standard
// account would, for the installer's test under Wine.
//
//   key_security acl SUBKEY       one line per DACL entry: type SID mask flags
//   key_security as-user SUBKEY   the results of the program's own open and create calls
//                                 (KEY_ALL_ACCESS) with the Administrators group denied
//   key_security admin-only SUBKEY  makes a key that only Administrators may open, to show
//                                 that the standard-account token is refused where it should be
//   key_security run-as-user CMD  runs the command line with that token; the exit code is its own
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <vector>

static int PrintAcl(const char* pszSubKey) {
    HKEY hKey;
    LONG lResult = RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszSubKey, 0, READ_CONTROL, &hKey);
    if (lResult != ERROR_SUCCESS) {
        std::printf("open %ld\n", lResult);
        return 2;
    }
    DWORD cbSd = 0;
    RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, NULL, &cbSd);
    std::vector<BYTE> sd(cbSd ? cbSd : 1);
    lResult = RegGetKeySecurity(hKey, DACL_SECURITY_INFORMATION, sd.data(), &cbSd);
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS) {
        std::printf("security %ld\n", lResult);
        return 1;
    }
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = NULL;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD dwRevision = 0;
    if (!GetSecurityDescriptorDacl(sd.data(), &bPresent, &pDacl, &bDefaulted) ||
        !GetSecurityDescriptorControl(sd.data(), &control, &dwRevision)) {
        std::printf("dacl %lu\n", GetLastError());
        return 1;
    }
    std::printf("control %04x\n", control);
    if (!bPresent || pDacl == NULL) {
        std::printf("no dacl\n");
        return 0;
    }
    for (DWORD i = 0; i < pDacl->AceCount; i++) {
        LPVOID pAce;
        if (!GetAce(pDacl, i, &pAce)) {
            std::printf("ace %lu\n", GetLastError());
            return 1;
        }
        // Allow and deny entries share one layout: header, mask, then the SID.
        const ACCESS_ALLOWED_ACE* pEntry = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
        const char* pszType = pEntry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE  ? "allow"
                              : pEntry->Header.AceType == ACCESS_DENIED_ACE_TYPE ? "deny"
                                                                                 : NULL;
        if (pszType == NULL) {
            std::printf("other-%u - 00000000 %02x\n", pEntry->Header.AceType,
                        pEntry->Header.AceFlags);
            continue;
        }
        LPSTR pszSid = NULL;
        if (!ConvertSidToStringSidA(const_cast<DWORD*>(&pEntry->SidStart), &pszSid)) {
            std::printf("sid %lu\n", GetLastError());
            return 1;
        }
        std::printf("%s %s %08lx %02x\n", pszType, pszSid, pEntry->Mask, pEntry->Header.AceFlags);
        LocalFree(pszSid);
    }
    return 0;
}

// The process's own token with the Administrators group made deny-only and every privilege
// but the change-notify one dropped: what an account without elevation holds.
static HANDLE StandardUserToken() {
    HANDLE hToken = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &hToken)) {
        return NULL;
    }
    BYTE adminSid[SECURITY_MAX_SID_SIZE];
    DWORD cbSid = sizeof(adminSid);
    HANDLE hRestricted = NULL;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, adminSid, &cbSid)) {
        SID_AND_ATTRIBUTES deny = {adminSid, 0};
        if (!CreateRestrictedToken(hToken, DISABLE_MAX_PRIVILEGE, 1, &deny, 0, NULL, 0, NULL,
                                   &hRestricted)) {
            hRestricted = NULL;
        }
    }
    CloseHandle(hToken);
    return hRestricted;
}

static int OpenAsUser(const char* pszSubKey) {
    HANDLE hToken = StandardUserToken();
    if (hToken == NULL || !ImpersonateLoggedOnUser(hToken)) {
        std::printf("token %lu\n", GetLastError());
        return 1;
    }
    // Whether the token still counts as an administrator's: if it did, the opens below would
    // say nothing about a standard account.
    BYTE adminSid[SECURITY_MAX_SID_SIZE];
    DWORD cbSid = sizeof(adminSid);
    BOOL bAdmin = TRUE;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, adminSid, &cbSid) ||
        !CheckTokenMembership(NULL, adminSid, &bAdmin)) {
        bAdmin = TRUE;
    }
    HKEY hKey;
    LONG lOpen = RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszSubKey, 0, KEY_ALL_ACCESS, &hKey);
    if (lOpen == ERROR_SUCCESS) {
        RegCloseKey(hKey);
    }
    DWORD dwDisposition;
    LONG lCreate = RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, NULL, &hKey, &dwDisposition);
    if (lCreate == ERROR_SUCCESS) {
        RegCloseKey(hKey);
    }
    RevertToSelf();
    CloseHandle(hToken);
    std::printf("admin %d open %ld create %ld\n", bAdmin ? 1 : 0, lOpen, lCreate);
    return 0;
}

static int MakeAdminOnly(const char* pszSubKey) {
    HKEY hKey;
    LONG lResult = RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, NULL, &hKey, NULL);
    if (lResult != ERROR_SUCCESS) {
        std::printf("create %ld\n", lResult);
        return 1;
    }
    PSECURITY_DESCRIPTOR pSd = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KA;;;BA)", SDDL_REVISION_1,
                                                              &pSd, NULL)) {
        lResult = static_cast<LONG>(GetLastError());
    } else {
        lResult = RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSd);
        LocalFree(pSd);
    }
    RegCloseKey(hKey);
    std::printf("security %ld\n", lResult);
    return lResult == ERROR_SUCCESS ? 0 : 1;
}

static int RunAsUser(const char* pszProgram) {
    HANDLE hToken = StandardUserToken();
    std::vector<char> commandLine(pszProgram, pszProgram + std::strlen(pszProgram) + 1);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    if (hToken == NULL || !CreateProcessAsUserA(hToken, NULL, commandLine.data(), NULL, NULL, FALSE,
                                                0, NULL, NULL, &si, &pi)) {
        std::fprintf(stderr, "start %lu\n", GetLastError());
        return 125;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwCode = 125;
    GetExitCodeProcess(pi.hProcess, &dwCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(hToken);
    return static_cast<int>(dwCode);
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "acl") == 0) {
        return PrintAcl(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "as-user") == 0) {
        return OpenAsUser(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "admin-only") == 0) {
        return MakeAdminOnly(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "run-as-user") == 0) {
        return RunAsUser(argv[2]);
    }
    std::fprintf(stderr, "usage: key_security acl|as-user|admin-only SUBKEY, run-as-user CMD\n");
    return 2;
}
