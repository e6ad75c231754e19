// quorvane-cli: "links" prints the image links of result pages, "download" fetches the links of
// a list into a folder; both on the core the window uses, with the window's settings file for
// defaults. Exit status: 0 all done, 1 some failed or nothing found, 2 usage or set-up error or
// lost output, 130 interrupted.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/download_command.h"
#include "cli/links_command.h"
#include "common/open_files.h"
#include "common/settings_location.h"
#include "net/transfer.h"
#include "update/version.h"

namespace quorvane::cli {
namespace {

constexpr int kUsageError = 2;
constexpr char kProgram[] = "quorvane-cli";

int UsageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\n";
  return kUsageError;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The window's settings file: the window program lies beside this one.
std::string WindowSettingsPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string window = (self.parent_path() / kWindowProgramName).string();
  return SettingsFilePath(window, Environment("XDG_CONFIG_HOME"), Environment("HOME"),
                          InstalledBinFolder(), /*create_folder=*/false);
}

// Why standard output lost what was written to it (a full disk, a closed pipe), or the empty
// text. Flushes and closes it, so a failure of the last write shows too.
std::string OutputError() {
  errno = 0;
  std::cout.flush();
  bool failed = !std::cout.good();
  failed = std::fflush(stdout) != 0 || failed;
  failed = std::ferror(stdout) != 0 || failed;
  int code = errno;
  if (::close(1) != 0 && errno != EBADF) {
    failed = true;
    code = errno;
  }
  if (!failed) return {};
  std::string error = "cannot write the links to standard output";
  if (code != 0) error += std::string(": ") + std::strerror(code);
  return error;
}

// The whole of a file, or of standard input for "-". False with error set when it cannot be read.
bool ReadList(const std::string& name, std::string& text, std::string& error) {
  FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[64 * 1024];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  const bool failed = std::ferror(file) != 0;
  const int read_errno = errno;
  if (file != stdin) std::fclose(file);
  if (failed) error = std::strerror(read_errno);
  return !failed;
}

int Run(int argc, char** argv) {
  // A batch of hundreds of downloads needs more descriptors than the usual soft limit.
  RaiseOpenFileLimit();
  CLI::App app{
      "Quorvane on the command line: the image links of search result pages, and their "
      "download into a folder.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + GetVersionString("", false));
  app.require_subcommand(1);
  app.fallthrough();
  std::string settings_path;
  app.add_option("--settings", settings_path,
                 "Settings file for the defaults (default: the window's quorvane.ini)");
  app.footer(
      "Exit status: 0 all done (links left out by the format list do not count), 1 some "
      "downloads failed or no links were found, 2 usage or set-up error or output that could "
      "not be written, 130 interrupted (Ctrl-C).");

  TLinksOptions links_options;
  CLI::App* links = app.add_subcommand(
      "links", "Print the image links of result pages, sorted as the window lists them");
  links->add_option("URL", links_options.address, "Address of an image-search result page")
      ->required();
  links->add_option("--pages", links_options.pages, "Result pages to read")
      ->check(CLI::Range(1, 5))
      ->capture_default_str();
  CLI::Option* links_formats = links->add_option(
      "--formats", links_options.formats, "Image formats, as in the window (default: settings)");
  bool full_page = false;
  CLI::Option* full_page_flag = links->add_flag(
      "--full-page", full_page,
      "Read Google's image search as it is, not through its basic page (default: settings)");
  links->add_option("--save-pages", links_options.save_pages,
                    "Keep every fetched page in this folder (page-01.html..., index.txt)");

  TDownloadOptions download_options;
  std::string list_name = "-";
  CLI::App* download =
      app.add_subcommand("download", "Download the links of a list, one a line, into a folder");
  download->add_option("FILE", list_name,
                       "Link list, one a line; - or none for standard input. Lines starting "
                       "with # are comments; a link given again is fetched once. A list holding "
                       "a zero byte is not a text list and is refused (exit status 2)");
  CLI::Option* folder = download->add_option("--folder", download_options.folder,
                                             "Download folder (default: settings)");
  CLI::Option* time_out =
      download
          ->add_option("--timeout", download_options.time_out,
                       "Seconds without a byte before a download gives up, 0 for never "
                       "(default: settings)")
          ->check(CLI::Range(0, kMaxTimeOut));
  download->add_flag("--block-html", download_options.block_html,
                     "Refuse bodies that hold \"html\" (\"Block HTML files\")");
  CLI::Option* download_formats = download->add_option(
      "--formats", download_options.formats, "Image formats, as in the window (default: settings)");
  download
      ->add_option("--jobs", download_options.jobs,
                   "Downloads running at the same time (default: all at once)")
      ->check(CLI::Range(1, 100000));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error);  // --help, --version
    }
    return UsageError(error.what());
  }

  if (!settings_path.empty()) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(settings_path, error)) {
      return UsageError("--settings: no settings file " + settings_path);
    }
  }
  const TSettings settings =
      ReadSettings(settings_path.empty() ? WindowSettingsPath() : settings_path);
  if (!CurlGlobalReady()) return UsageError("libcurl cannot be set up");

  if (links->parsed()) {
    if (links_formats->count() == 0) links_options.formats = settings.formats;
    links_options.google_basic_page = full_page_flag->count() == 0 && settings.google_basic_page;
    if (const std::string error = AddressError(links_options.address); !error.empty()) {
      return UsageError(error);
    }
    const int status = RunLinks(links_options, std::cout, std::cerr);
    // Links that never reached their reader are no success, whatever was found.
    if (const std::string error = OutputError(); !error.empty()) return UsageError(error);
    return status;
  }

  if (download_formats->count() == 0) download_options.formats = settings.formats;
  if (time_out->count() == 0) download_options.time_out = settings.time_out;
  if (folder->count() == 0) download_options.folder = settings.folder;
  if (download_options.folder.empty()) {
    return UsageError("no download folder: give --folder, or choose one in the window");
  }
  if (const std::string error = FolderError(download_options.folder); !error.empty()) {
    return UsageError(error);
  }
  std::string list_text;
  std::string read_error;
  if (!ReadList(list_name, list_text, read_error)) {
    return UsageError("cannot read the link list " +
                      (list_name == "-" ? std::string("from standard input") : list_name) + ": " +
                      read_error);
  }
  if (const size_t zero = ZeroByteOffset(list_text); zero != std::string::npos) {
    return UsageError("the link list " +
                      (list_name == "-" ? std::string("from standard input") : list_name) +
                      " holds a zero byte at offset " + std::to_string(zero) + ": not a text list");
  }
  const int status =
      RunDownload(download_options, LinksOfList(list_text), std::cerr, ::isatty(2) == 1);
  if (status == kInterruptedStatus) {
    // Workers may still be inside their transfers: end without waiting for them or running
    // the clean-ups of static objects they could still be using.
    std::cerr.flush();
    std::_Exit(status);
  }
  return status;
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) { return quorvane::cli::Run(argc, argv); }
