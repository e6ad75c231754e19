// quorvane-cli: "links" prints the image links of result pages, "download" fetches the links of
// a list into a folder as it is read, "get" does both in one run; all on the core the window
// uses, with the window's settings file for defaults. Exit status: 0 all done, 1 some failed,
// lines of the list left out or nothing found, 2 usage or set-up error, a list that is no text
// or lost output, 130 interrupted.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/completions.h"
#include "cli/download_command.h"
#include "cli/format_forms.h"
#include "cli/links_command.h"
#include "common/open_files.h"
#include "common/settings_location.h"
#include "common/text.h"
#include "net/transfer.h"
#include "search/engines.h"
#include "update/version.h"

namespace quorvane::cli {
namespace {

constexpr int kUsageError = 2;
constexpr char kProgram[] = "quorvane-cli";

constexpr char kUsage[] =
    "usage: quorvane-cli [--settings FILE] links [OPTIONS] URL\n"
    "       quorvane-cli [--settings FILE] download [OPTIONS] [FILE]\n"
    "       quorvane-cli [--settings FILE] get [OPTIONS] URL\n"
    "see quorvane-cli --help\n";

// The help's option names as a Linux tool writes them: "-d, --folder DIR".
class THelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    for (size_t comma = name.find(','); comma != std::string::npos;
         comma = name.find(',', comma + 2)) {
      name.insert(comma + 1, " ");
    }
    return name;
  }
};

int UsageError(const std::string& message) {
  std::cerr << kProgram << ": " << PrintableText(message) << "\n";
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

constexpr char kFormatsHelp[] =
    "Image formats: extensions separated by blanks or commas, with or without *. or ., any case "
    "(--formats 'jpg png', --formats '*.JPG,*.webp'); * or all for every extension. Each is "
    "tested as the window's Image formats field \"*.jpg *.png\" tests it (default: settings "
    "Formats, read the same way)";

// The format list of the command line when given, else the settings file's, in the window's
// form (WrittenFormats); into list. Returns the error for the user, or the empty text.
std::string ReadFormats(const CLI::Option& option, const std::string& given,
                        const TSettings& settings, std::string& list) {
  const bool from_command_line = option.count() > 0;
  const TFormatList formats = WrittenFormats(from_command_line ? given : settings.formats);
  if (!formats.error.empty()) {
    return from_command_line ? "--formats: " + formats.error
                             : "the settings file's Formats: " + formats.error + ": give --formats";
  }
  list = formats.list;
  return {};
}

constexpr char kCaCertHelp[] =
    "Trust the certificates of this PEM file in place of the system's (a proxy that signs "
    "again, a local server); default: settings CACertificates, else CURL_CA_BUNDLE, else "
    "SSL_CERT_FILE, as curl reads them";

// The certificates file to trust, from --cacert, the settings or the environment; into file.
// Returns the error for the user when the file named cannot be read, or the empty text.
std::string ReadCaFile(const std::string given, const TSettings& settings, std::string& file) {
  const std::string bundle = Environment("CURL_CA_BUNDLE");
  file = ChosenCaFile(given, settings.ca_certificates, bundle, Environment("SSL_CERT_FILE"));
  if (file.empty()) return {};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::error_code error;
  const bool folder = std::filesystem::is_directory(file, error);
  const int code = fd < 0 ? errno : folder ? EISDIR : 0;
  if (fd >= 0) ::close(fd);
  if (code == 0) return {};
  const std::string named = !given.empty() ? "--cacert"
                            : !settings.ca_certificates.empty()
                                ? "the settings file's CACertificates"
                            : !bundle.empty() ? "CURL_CA_BUNDLE"
                                              : "SSL_CERT_FILE";
  return named + ": cannot read the certificates file " + file + ": " + std::strerror(code);
}

// Completes a search for words from the settings (its engines, its base) and checks it, or checks
// the address: the error in words, or the empty text.
std::string SearchError(TLinksOptions& options, const TSettings& settings) {
  if (!IsSearchWords(options.address)) return AddressError(options.address);
  // The settings' engine when none is asked, unless it takes no words: then Bing, as the window.
  if (options.engines.empty() && QueryEngineNamed(settings.engine)) {
    options.engines = {settings.engine};
  }
  for (const std::string& name : options.engines) {
    if (!QueryEngineNamed(name)) {
      return "--engine: " + name + " is no engine that takes words (" + QueryEngineNames() + ")";
    }
  }
  options.search_base = settings.search_base;
  return {};
}

// The address and the pages of links and get. Returns --formats, whose default comes later.
CLI::Option* AddLinksOptions(CLI::App& command, TLinksOptions& options) {
  command
      .add_option("URL", options.address,
                  "Address of an image-search result page, or of any page whose images to list; "
                  "words instead are a search (see --engine)")
      ->required()
      ->option_text(" ");
  command
      .add_option("--engine", options.engines,
                  "For words: the engines to search in turn, their links merged (" +
                      QueryEngineNames() + "; default: settings Engine, else Bing)")
      ->delimiter(',')
      ->option_text("NAME[,NAME...]");
  command.add_option("-p,--pages", options.pages, "Result pages to read, 1 to 5 (default: 5)")
      ->check(CLI::Range(1, 5))
      ->option_text("N");
  command.add_flag(
      "--full-page", options.full_page,
      "Read Google's image search as it is, not through its basic page (default: settings)");
  command.add_option("--cacert", options.ca_file, kCaCertHelp)->option_text("FILE");
  return command.add_option("--formats", options.formats, kFormatsHelp)->option_text("LIST");
}

// The options of download and get whose defaults come from the settings file.
struct TDownloadFlags {
  CLI::Option* folder = nullptr;
  CLI::Option* time_out = nullptr;
  CLI::Option* formats = nullptr;
  CLI::Option* max_size = nullptr;
  CLI::Option* pictures_only = nullptr;
  CLI::Option* any_content = nullptr;
  CLI::Option* per_host = nullptr;
};

TDownloadFlags AddDownloadOptions(CLI::App& command, TDownloadOptions& options) {
  TDownloadFlags flags;
  flags.folder =
      command.add_option("-d,--folder", options.folder, "Download folder (default: settings)")
          ->option_text("DIR");
  flags.time_out = command
                       .add_option("--timeout", options.time_out,
                                   "Seconds without a byte before a download gives up, 0 for "
                                   "never, at most 30 (default: settings, else 10)")
                       ->check(CLI::Range(0, kMaxTimeOut))
                       ->option_text("SECONDS");
  command.add_flag("--block-html", options.block_html,
                   "Refuse bodies that hold \"html\" (\"Block HTML files\")");
  flags.pictures_only = command.add_flag_callback(
      "--pictures-only", [&options] { options.pictures_only = true; },
      "Keep only bodies whose first bytes are a picture (JPEG, PNG, GIF, WebP, BMP, TIFF, ICO, "
      "AVIF/HEIF, SVG); the default unless the settings say PicturesOnly=0");
  flags.any_content = command.add_flag_callback(
      "--any-content", [&options] { options.pictures_only = false; },
      "Keep any body, picture or not (the settings' PicturesOnly=0)");
  // get has --formats from its links options already; its value then lands there.
  flags.formats = command.get_option_no_throw("--formats");
  if (!flags.formats) {
    flags.formats =
        command.add_option("--formats", options.formats, kFormatsHelp)->option_text("LIST");
  }
  flags.max_size = command
                       .add_option("--max-size", options.max_size,
                                   "Largest file kept: SIZE in bytes, or with a unit: k or KB for "
                                   "kilobytes of 1024 bytes, M or MB for megabytes, G or GB for "
                                   "gigabytes (500k, 20MB, 1GB); a longer file fails (default: "
                                   "settings MaxFileSize, else 1 GB)")
                       ->transform(CLI::AsSizeValue(false))
                       ->check(CLI::PositiveNumber)
                       ->option_text("SIZE");
  if (!command.get_option_no_throw("--cacert")) {
    command.add_option("--cacert", options.ca_file, kCaCertHelp)->option_text("FILE");
  }
  command
      .add_option("--referer", options.referer,
                  "Send this address as the Referer of every link whose page is unknown: all "
                  "of a list; in get, a link found on a known page keeps that page")
      ->option_text("URL");
  command.add_flag("--fix-extension", options.fix_extension,
                   "Name a picture by its content: where the type its first bytes show and the "
                   "name's extension disagree, the file takes its type's extension "
                   "(3_photo.png holding a JPEG: 3_photo.jpg)");
  command.add_flag("--skip-existing", options.skip_existing,
                   "Leave a link's file that is already there with the size the server announces, "
                   "without receiving the body; counted as skipped");
  command.add_flag("--no-duplicates", options.no_duplicates,
                   "Remove the files of this run that hold the same bytes as the file of an "
                   "earlier link (those are counted as duplicates in any case)");
  command
      .add_option("-j,--jobs", options.jobs,
                  "Downloads running at the same time (default: all at once)")
      ->check(CLI::Range(1, 100000))
      ->option_text("N");
  flags.per_host = command
                       .add_option("--per-host", options.per_host,
                                   "Downloads from one host (scheme, host and port) at the same "
                                   "time, 0 for no limit (default: settings, 6)")
                       ->check(CLI::Range(0, 100000))
                       ->option_text("N");
  command.add_flag("-q,--quiet", options.quiet,
                   "Print only the failures and the summary of the downloads: no line per "
                   "file, no live line");
  return flags;
}

// Fills what the command line left open from the settings and checks the folder. Returns the
// error for the user, or the empty text.
std::string ApplyDownloadDefaults(const TDownloadFlags& flags, const TSettings& settings,
                                  TDownloadOptions& options) {
  if (!options.referer.empty()) {
    if (const std::string error = AddressError(options.referer); !error.empty()) {
      return "--referer: " + error;
    }
    // A line break would end the header and start another.
    if (HoldsControlCharacter(options.referer)) {
      return "--referer: the address holds a control character";
    }
  }
  if (const std::string error =
          ReadFormats(*flags.formats, options.formats, settings, options.formats);
      !error.empty()) {
    return error;
  }
  if (flags.time_out->count() == 0) options.time_out = settings.time_out;
  if (flags.folder->count() == 0) options.folder = settings.folder;
  if (flags.max_size->count() == 0) options.max_size = settings.max_file_size;
  if (flags.per_host->count() == 0) options.per_host = settings.per_host;
  if (flags.pictures_only->count() == 0 && flags.any_content->count() == 0) {
    options.pictures_only = settings.pictures_only.value_or(true);
  }
  if (options.folder.empty() && flags.folder->count() == 0 && settings.folder_too_long) {
    return "the settings file's folder is too long to be read back whole: give --folder";
  }
  if (options.folder.empty()) {
    return "no download folder: give --folder, or choose one in the window";
  }
  return FolderError(options.folder);
}

// The status of a download run, passed on. After Ctrl-C, workers may still be inside their
// transfers: the program ends without waiting for them or running the clean-ups of static
// objects they could still be using.
int EndDownload(int status) {
  if (status == kInterruptedStatus) {
    std::cerr.flush();
    std::_Exit(status);
  }
  return status;
}

int Run(int argc, char** argv) {
  // A batch of hundreds of downloads needs more descriptors than the usual soft limit.
  RaiseOpenFileLimit();
  CLI::App app{
      "Quorvane on the command line: the image links of search result pages, and their "
      "download into a folder.",
      kProgram};
  app.formatter(std::make_shared<THelpFormatter>());
  app.set_version_flag("--version", std::string(kProgram) + " " + GetVersionString("", false));
  app.require_subcommand(1);
  app.fallthrough();
  std::string settings_path;
  app.add_option("--settings", settings_path,
                 "Settings file for the defaults (default: the window's quorvane.ini)")
      ->option_text("FILE");
  app.footer(
      "Exit status: 0 all done (links left out by the format list do not count), 1 some "
      "downloads failed, lines of the list were left out or no links were found, 2 usage or "
      "set-up error or output that could not be written, 130 interrupted (Ctrl-C). What is "
      "printed of a link, a name or a message shows its control characters as \\xHH.");

  TLinksOptions links_options;
  CLI::App* links = app.add_subcommand(
      "links", "Print the image links of result pages, sorted as the window lists them");
  CLI::Option* links_formats = AddLinksOptions(*links, links_options);
  links->add_flag("--json", links_options.json,
                  "Print a JSON object a line: link, image_page (the page the image sits on, "
                  "where the search names it), page (1 for the first result page), result_page "
                  "(its address), engine (the search read), origin (the scheme and host asked) and "
                  "found_in (where a page's image was found)");
  links->add_flag("--origin", links_options.origin,
                  "Print beside each link, after a tab, where it was found: the page's tag and "
                  "attribute (\"img src\", \"og:image\") or the search read");
  links
      ->add_option("--save-pages", links_options.save_pages,
                   "Keep every fetched page in this folder (page-01.html..., index.txt)")
      ->option_text("DIR");
  std::string output_name;
  links
      ->add_option("-o,--output", output_name,
                   "Write the links to FILE, made anew, instead of standard output")
      ->option_text("FILE");

  TDownloadOptions download_options;
  std::string list_name = "-";
  CLI::App* download =
      app.add_subcommand("download", "Download the links of a list, one a line, into a folder");
  download
      ->add_option("FILE", list_name,
                   "Link list, one a line; - or none for standard input. Its links start "
                   "as they are read, so a list that is still being written is downloaded "
                   "as it comes. Lines starting with # are comments; a link given again is "
                   "fetched once; a line longer than 64 KB, or whose link holds a control "
                   "character, is left out with its number (exit status 1). A zero byte "
                   "means no text list: reading stops there (exit status 2)")
      ->option_text(" ");
  const TDownloadFlags download_flags = AddDownloadOptions(*download, download_options);

  // get: the options of both; --formats serves both, as in the window.
  TLinksOptions get_links_options;
  TDownloadOptions get_download_options;
  CLI::App* get = app.add_subcommand(
      "get", "Collect the image links of result pages and download them into a folder");
  AddLinksOptions(*get, get_links_options);
  const TDownloadFlags get_flags = AddDownloadOptions(*get, get_download_options);

  // The build writes the zsh and fish completions from the options above; no help lists this.
  if (argc == 3 && std::strcmp(argv[1], "--completion") == 0) {
    std::string engines = QueryEngineNames();
    for (size_t comma = engines.find(", "); comma != std::string::npos;
         comma = engines.find(", ", comma)) {
      engines.replace(comma, 2, " ");
    }
    const std::string script =
        CompletionScript(app, argv[2], {{"pages", "1 2 3 4 5"}, {"engine", engines}});
    if (script.empty()) return UsageError(std::string("--completion: zsh or fish"));
    std::cout << script;
    return OutputError().empty() ? 0 : kUsageError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error);  // --help, --version
    }
    // No subcommand: how to call the program, and where to read more.
    if (error.get_name() == "RequiredError" && app.get_subcommands().empty()) {
      // Said only when something but the settings file was given.
      bool more = false;
      for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0) {
          ++i;
        } else if (std::strncmp(argv[i], "--settings=", 11) != 0) {
          more = true;
        }
      }
      if (more) std::cerr << kProgram << ": " << PrintableText(error.what()) << "\n";
      std::cerr << kUsage;
      return kUsageError;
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
    if (const std::string error =
            ReadFormats(*links_formats, links_options.formats, settings, links_options.formats);
        !error.empty()) {
      return UsageError(error);
    }
    if (const std::string error =
            ReadCaFile(links_options.ca_file, settings, links_options.ca_file);
        !error.empty()) {
      return UsageError(error);
    }
    links_options.google_basic_page = settings.google_basic_page && !links_options.full_page;
    links_options.max_page_size = settings.max_page_size;
    if (const std::string error = SearchError(links_options, settings); !error.empty()) {
      return UsageError(error);
    }
    if (!output_name.empty()) {
      std::ofstream output(output_name, std::ios::binary | std::ios::trunc);
      if (!output) {
        return UsageError("--output: cannot write " + output_name + ": " + std::strerror(errno));
      }
      const int status = RunLinks(links_options, output, std::cerr);
      output.close();
      if (!output) return UsageError("cannot write the links to " + output_name);
      return status;
    }
    const int status = RunLinks(links_options, std::cout, std::cerr);
    // Links that never reached their reader are no success, whatever was found.
    if (const std::string error = OutputError(); !error.empty()) return UsageError(error);
    return status;
  }

  const bool live = ::isatty(2) == 1;
  if (get->parsed()) {
    get_links_options.google_basic_page =
        settings.google_basic_page && !get_links_options.full_page;
    get_links_options.max_page_size = settings.max_page_size;
    if (const std::string error = SearchError(get_links_options, settings); !error.empty()) {
      return UsageError(error);
    }
    // --formats serves both steps; it is bound to the links options.
    get_download_options.formats = get_links_options.formats;
    if (const std::string error =
            ReadCaFile(get_links_options.ca_file, settings, get_links_options.ca_file);
        !error.empty()) {
      return UsageError(error);
    }
    get_download_options.ca_file = get_links_options.ca_file;
    if (const std::string error = ApplyDownloadDefaults(get_flags, settings, get_download_options);
        !error.empty()) {
      return UsageError(error);
    }
    get_links_options.formats = get_download_options.formats;
    TListLinks found;
    for (TListedLink& link : CollectLinks(get_links_options, std::cerr, live)) {
      found.origins.push_back({link.link, link.referer, link.by_path});
      found.links.push_back(std::move(link.link));
    }
    // Nothing found has been said; the status is that of a run that found nothing.
    if (found.links.empty()) return 1;
    return EndDownload(RunDownload(get_download_options, found, std::cerr, live));
  }

  if (const std::string error = ApplyDownloadDefaults(download_flags, settings, download_options);
      !error.empty()) {
    return UsageError(error);
  }
  if (const std::string error =
          ReadCaFile(download_options.ca_file, settings, download_options.ca_file);
      !error.empty()) {
    return UsageError(error);
  }
  const std::string shown =
      list_name == "-" ? std::string("from standard input") : std::string(list_name);
  const int list_fd = list_name == "-" ? 0 : ::open(list_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (list_fd < 0) {
    return UsageError("cannot read the link list " + shown + ": " + std::strerror(errno));
  }
  TListReader list(list_fd, shown);
  const int status = RunDownload(download_options, list, std::cerr, live);
  return EndDownload(status);
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) { return quorvane::cli::Run(argc, argv); }
