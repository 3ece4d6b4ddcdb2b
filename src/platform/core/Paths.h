// Where things live on disk (settings, saved data, the source tree and its content) and the two file
// operations everything else builds on: read a whole text file, and write one atomically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sk::Paths {

// $XDG_CONFIG_HOME/skirmish, or ~/.config/skirmish.
std::filesystem::path DefaultSettingsDir();
// $XDG_DATA_HOME/skirmish, or ~/.local/share/skirmish.
std::filesystem::path DefaultDataDir();
// The source tree the binary was built from; the environment variable SKIRMISH_SOURCE_DIR overrides it.
std::filesystem::path SourceDir();
// The environment variable SKIRMISH_CONTENT_DIR; else, for an installed binary (PREFIX/bin/skirmish),
// PREFIX/share/skirmish/content when it exists; else SourceDir()/content.
std::filesystem::path ContentDir();

// The whole file into `out`. False with `error` ("cannot read \"<file>\": No such file or directory")
// when it cannot be read; `out` is untouched then.
bool ReadTextFile(const std::filesystem::path& file, std::string& out, std::string* error = nullptr);
// Replaces the file atomically: the text goes to a temporary file in the same folder, is flushed to disk,
// then renamed over the old one, so a crash leaves either the old or the new file, never half of one.
// Creates missing parent folders.
bool WriteTextFile(const std::filesystem::path& file, std::string_view text, std::string* error = nullptr);
// As WriteTextFile, and the file that was there is kept as `backup` (replacing the older backup) before
// the new text takes its place; the swap of both is crash-safe, so at any moment `file` is the old or the
// new text and `backup` the old or the older one. An empty `backup` keeps nothing.
bool WriteTextFileKeepingBackup(const std::filesystem::path& file, std::string_view text,
                                const std::filesystem::path& backup, std::string* error = nullptr);
// Removes the temporary files that writes of `file` by processes no longer running left beside it
// (a save cut short by a crash or a kill); a live writer's, this process's included, stay. Returns
// how many went.
int RemoveLeftTemporaries(const std::filesystem::path& file);

}  // namespace sk::Paths
