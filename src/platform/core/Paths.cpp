// Folder conventions and whole-file reads and atomic writes (see Paths.h).
#include "platform/core/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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

bool WriteTextFile(const fs::path& file, std::string_view text, std::string* error) {
  const std::string where = "cannot write \"" + file.string() + "\": ";
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      SetError(error, where + "cannot create its folder: " + ec.message());
      return false;
    }
  }
  // Unique per process and per call, so two writers of one file never share a temporary.
  static std::atomic<unsigned> counter{0};
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, where + std::strerror(errno));
    return false;
  }
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      SetError(error, where + std::strerror(err));
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    SetError(error, where + std::strerror(err));
    return false;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    SetError(error, where + std::strerror(err));
    return false;
  }
  return true;
}

}  // namespace sk::Paths
