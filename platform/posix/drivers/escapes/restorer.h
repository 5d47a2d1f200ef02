// Putting the desktop back from a fresh process: this same executable started anew in restore
// mode. The watchdog (a fork of a threaded process) and the signal handlers use it, since
// neither may call Xlib, GIO or malloc: the locks they take may be held mid-way.
#pragma once

#include <string>
#include <vector>

namespace posix::escapes {

class Restorer {
  public:
    // Prepares a run that puts back what `state_text` (the state file's text) holds and then
    // removes `state_file` if it still names the same process ("": no file), so that run()
    // only makes async-signal-safe calls.
    void prepare(const std::string& state_file, const std::string& state_text);
    void clear();
    bool empty() const { return input_.empty(); }
    // Starts the restoring process, feeds it and waits up to `timeout_ms` for it to end; true
    // when it ended having put everything back.
    bool run(int timeout_ms) const;

  private:
    std::string input_;
    std::vector<std::string> env_;
    std::vector<char*> envp_;
};

} // namespace posix::escapes
