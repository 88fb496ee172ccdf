// Program and settings locations: see paths.h.

#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace cv {

namespace {

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  fs::path here = fs::current_path(ec);
  return ec ? fs::path(".") : here;
}

// An installed program lies in <prefix>/bin with what it reads in
// <prefix>/share/corvane and its plug-ins in <prefix>/lib/corvane/plugins
// (the build system gives the paths from bin/); a program in a build tree
// or unpacked into one folder has them beside itself.
fs::path InstalledData(const fs::path& program) {
  std::error_code ec;
  const fs::path data = (program / CV_DATA_FROM_BIN).lexically_normal();
  return fs::is_directory(data, ec) ? data : fs::path();
}

}  // namespace

std::string InstallationFolder() {
  const fs::path program = ProgramFolder();
  const fs::path data = InstalledData(program);
  return (data.empty() ? program : data).string();
}

std::string DefaultPluginsFolder() {
  const fs::path program = ProgramFolder();
  if (InstalledData(program).empty()) return (program / "plugins").string();
  return (program / CV_PLUGINS_FROM_BIN).lexically_normal().string();
}

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // XDG base directories that are not absolute are ignored.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0') return std::string();
    base = fs::path(home) / ".config";
  }
  return (base / "Brevant" / "Corvane 2").string();
}

std::string UserConfigFile() {
  std::string folder = UserConfigFolder();
  return folder.empty() ? folder : (fs::path(folder) / "corvane.ini").string();
}

bool MakeFolders(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

namespace {

bool Within(const fs::path& path, const fs::path& folder) {
  const fs::path inside = path.lexically_relative(folder);
  return !inside.empty() && *inside.begin() != "..";
}

}  // namespace

std::string PathInsideFolder(const std::string& asked, const std::string& folder) {
  const fs::path base = fs::path(folder).lexically_normal();
  const fs::path wanted = fs::path(asked);
  const fs::path plain = (wanted.is_absolute() ? wanted : base / wanted).lexically_normal();
  if (base.empty() || !Within(plain, base)) return {};
  // What the names say is not enough: a link inside the folder may lead out
  // of it. The parts that exist are followed to where they really are.
  std::error_code error;
  const fs::path real_base = fs::weakly_canonical(base, error);
  if (error) return {};
  const fs::path real = fs::weakly_canonical(plain, error);
  if (error || !Within(real.lexically_normal(), real_base.lexically_normal())) return {};
  return plain.string();
}

std::string SafeFileComponent(const char* name) {
  std::string out;
  for (const char* c = name ? name : ""; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    out += (u < 0x20 || u == 0x7F || *c == '/' || *c == '\\' || *c == ':') ? '_' : *c;
  }
  // "." and ".." name folders, never a file of this one.
  if (out.find_first_not_of('.') == std::string::npos) out.assign(out.size(), '_');
  return out;
}

}  // namespace cv
