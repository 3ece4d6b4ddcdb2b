// Folder conventions and whole-file reads and atomic writes (see Paths.h).
#include "platform/core/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef SKIRMISH_SOURCE_DIR
#define SKIRMISH_SOURCE_DIR "."
#endif

namespace sk::Paths {

namespace fs = std::filesystem;

namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

fs::path HomeDir() {
  if (const char* home = Env("HOME")) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  std::error_code ec;
  return fs::temp_directory_path(ec);
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be ignored).
fs::path XdgDir(const char* variable, const fs::path& fallbackUnderHome) {
  if (const char* v = Env(variable); v && fs::path(v).is_absolute()) return fs::path(v) / "skirmish";
  return HomeDir() / fallbackUnderHome / "skirmish";
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

fs::path DefaultSettingsDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

fs::path DefaultDataDir() { return XdgDir("XDG_DATA_HOME", fs::path(".local") / "share"); }

fs::path SourceDir() {
  if (const char* v = Env("SKIRMISH_SOURCE_DIR")) return v;
  return SKIRMISH_SOURCE_DIR;
}

fs::path ContentDir() {
  if (const char* v = Env("SKIRMISH_CONTENT_DIR")) return v;
  // An installed binary (bin/skirmish) finds its content in share/skirmish/content beside it.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "skirmish" / "content";
    if (fs::is_directory(installed, ec)) return installed;
  }
  return SourceDir() / "content";
}

bool ReadTextFile(const fs::path& file, std::string& out, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    SetError(error, "cannot read \"" + file.string() + "\": it is a folder");
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    SetError(error, "cannot read \"" + file.string() + "\": " + std::strerror(errno));
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    SetError(error, "cannot read \"" + file.string() + "\": read failed");
    return false;
  }
  out = std::move(buf).str();
  return true;
}

namespace {

// A temporary name beside `file`, unique per process and per call, so two writers never share one.
fs::path TemporaryBeside(const fs::path& file) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  return temp;
}

// Writes `text` to a new file and flushes it to disk. Returns 0 or the errno of the failure.
int WriteAndFlush(const fs::path& temp, std::string_view text) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return err;
    }
    p += n;
    left -= size_t(n);
  }
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

// A rename only lasts a power cut once the folder holding it is flushed too.
void FlushFolderOf(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool CreateFolderOf(const fs::path& file, const std::string& where, std::string* error) {
  if (!file.has_parent_path()) return true;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    SetError(error, where + "cannot create its folder: " + ec.message());
    return false;
  }
  return true;
}

// Makes `backup` a second name of what `file` holds now (a copy where links are not possible).
int KeepAsBackup(const fs::path& file, const fs::path& backup) {
  const fs::path temp = TemporaryBeside(backup);
  if (::link(file.c_str(), temp.c_str()) != 0) {
    std::string old;
    if (!ReadTextFile(file, old)) return errno ? errno : EIO;
    if (const int err = WriteAndFlush(temp, old)) return err;
  }
  if (::rename(temp.c_str(), backup.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  return 0;
}

bool Replace(const fs::path& file, std::string_view text, const fs::path* backup, std::string* error) {
  const std::string where = "cannot write \"" + file.string() + "\": ";
  if (!CreateFolderOf(file, where, error)) return false;
  const fs::path temp = TemporaryBeside(file);
  if (const int err = WriteAndFlush(temp, text)) {
    SetError(error, where + std::strerror(err));
    return false;
  }
  std::error_code ec;
  if (backup && fs::exists(file, ec)) {
    if (const int err = KeepAsBackup(file, *backup)) {
      ::unlink(temp.c_str());
      SetError(error, where + "cannot keep the old file as \"" + backup->string() + "\": " + std::strerror(err));
      return false;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    SetError(error, where + std::strerror(err));
    return false;
  }
  FlushFolderOf(file);
  return true;
}

}  // namespace

int RemoveLeftTemporaries(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string prefix = file.filename().string() + ".tmp-";
  std::error_code ec;
  std::vector<fs::path> left;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // "<file>.tmp-<pid>-<n>" (see TemporaryBeside): only a writer that is gone leaves one for good.
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    long pid = 0;
    try {
      pid = std::stol(rest.substr(0, dash));
    } catch (const std::exception&) {
      continue;  // not one of ours
    }
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to judge)
    left.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : left) removed += fs::remove(p, ec) ? 1 : 0;
  if (removed > 0) FlushFolderOf(file);
  return removed;
}

bool WriteTextFile(const fs::path& file, std::string_view text, std::string* error) {
  return Replace(file, text, nullptr, error);
}

bool WriteTextFileKeepingBackup(const fs::path& file, std::string_view text, const fs::path& backup,
                                std::string* error) {
  return Replace(file, text, backup.empty() ? nullptr : &backup, error);
}

}  // namespace sk::Paths
