// Test helpers for the registry: a private hive directory per test, and file access.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace seam {

// The registry's failure points (seam::Fault::RegAccessDenied, RegWrite, RegRename) are listed
// with the others in common/fault.h.
// The journal records "RegOpenKeyExA" and "RegCreateKeyExA" with args {hKey, options, sam} and
// the subkey as text.

// Points BONKABOO_PREFIX at a fresh temporary directory for its lifetime, then removes the
// directory and puts the environment back as it was.
class TempPrefix {
  public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    const std::string& dir() const { return dir_; }
    std::string machine_hive() const { return dir_ + "/system.reg"; }
    std::string user_hive() const { return dir_ + "/user.reg"; }

  private:
    std::string dir_;
    bool had_old_ = false;
    std::string old_;
};

// A fresh temporary directory (removed by RemoveTree).
std::string MakeTempDir();
void RemoveTree(const std::string& path);

// Whole-file helpers; ReadFile gives "" for a missing file (see FileExists).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir);

// Registry keys opened and not yet closed.
size_t LiveKeys();

} // namespace seam
