// Entry of each engine's comparison program: options, a work folder of its own, the workload, peak memory.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <vector>

#include "bench/compare/CompareDriver.h"
#include "bench/compare/CompareWorkload.h"

namespace {

// The password of every encrypted run: 13 characters, as long as the vault's.
constexpr std::string_view kComparePassword = "Fach-13-Bench";

// A run that throws ends with 1 and a refused command line with 2. An engine that is unavailable
// still ends with 0, so a caller has to read the output to tell it from a finished run.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct TArguments
{
    std::int64_t Rows = 100000;
    // Empty means the system's temporary folder, which main asks for only when it makes the work
    // folder.
    std::filesystem::path Dir;
    bool Encrypt = false;
};

// Leaves through std::exit, which does not unwind main's locals. That costs nothing here because
// both callers run before the work folder exists. The --help option also comes this way, with an
// empty problem, and so ends with 2 as well.
[[noreturn]] void Usage(const std::string& program, const std::string& problem)
{
    if (!problem.empty()) {
        std::cerr << program << ": " << problem << '\n';
    }
    std::cerr << "usage: " << program << " [--rows N] [--dir FOLDER] [--encrypt]\n"
              << "  --rows N       rows of the bulk insert, " << kCompareMinRows << " to " << kCompareMaxRows
              << " (default 100000)\n"
              << "  --dir FOLDER   where the work folder is made (default: the temporary folder)\n"
              << "  --encrypt      run on an encrypted file\n";
    std::exit(kExitUsage);
}

TArguments ParseArguments(const std::string& program, const std::vector<std::string_view>& args)
{
    TArguments parsed;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view arg = args[k];
        // Takes the option's value by moving k itself, so the loop does not read the value as an
        // option. With "--rows 5000 --encrypt", k goes from 0 to 1 here and the loop continues at
        // 2.
        const auto value = [&]() -> std::string_view {
            if (k + 1 >= args.size()) {
                Usage(program, std::string(arg) + " needs a value");
            }
            return args[++k];
        };
        if (arg == "--rows") {
            const std::string_view text = value();
            std::int64_t rows = 0;
            // from_chars stops at the first character it cannot use, so the end pointer is checked
            // too: "500x" gives 500 with the x left over and is refused. A number too large for 64
            // bits is reported through ec.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rows);
            if (ec != std::errc() || end != text.data() + text.size() || rows < kCompareMinRows ||
                rows > kCompareMaxRows) {
                Usage(program, "--rows needs a whole number from " + std::to_string(kCompareMinRows) +
                                   " to " + std::to_string(kCompareMaxRows) + ", not '" + std::string(text) +
                                   "'");
            }
            parsed.Rows = rows;
        } else if (arg == "--dir") {
            parsed.Dir = std::string(value());
        } else if (arg == "--encrypt") {
            parsed.Encrypt = true;
        } else if (arg == "--help") {
            Usage(program, "");
        } else {
            Usage(program, "unknown option '" + std::string(arg) + "'");
        }
    }
    return parsed;
}

// A new folder of this run's own inside parent; removed whole at the end, since nothing else is in it.
class TWorkFolder
{
public:
    explicit TWorkFolder(const std::filesystem::path& parent)
    {
        std::string pattern = (parent / "zenta-compare-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
        // writable string that ends in them, and it holds the real path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot make a work folder in '" + parent.string() + "'");
        }
        FPath = pattern;
    }
    ~TWorkFolder()
    {
        std::error_code ignored;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which may be running because of another exception.
        std::filesystem::remove_all(FPath, ignored);
    }
    // Two objects holding one path would both remove the folder, so copying is ruled out.
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const TArguments args = ParseArguments(program, std::vector<std::string_view>(argv + 1, argv + argc));
    TCompareEngine engine = MakeCompareEngine();

    // An engine that runs both ways names its encrypted run apart.
    std::cout << "engine\t" << engine.Name << (args.Encrypt && engine.Clear && engine.Encrypted ? "-aes" : "")
              << '\n';
    // Tested ahead of the encryption mode, so an unavailable engine gives the same answer with and
    // without --encrypt, and its null driver is not reached.
    if (!engine.Unavailable.empty()) {
        std::cout << "unavailable\t" << engine.Unavailable << '\n';
        return 0;
    }
    if (args.Encrypt ? !engine.Encrypted : !engine.Clear) {
        Usage(program, std::string("this engine runs only ") + (args.Encrypt ? "without" : "with") +
                           " encryption" + (args.Encrypt ? "" : " (--encrypt)"));
    }
    std::cout << "encrypted\t" << (args.Encrypt ? 1 : 0) << '\n' << "rows\t" << args.Rows << '\n';
    try {
        const TWorkFolder folder(args.Dir.empty() ? std::filesystem::temp_directory_path() : args.Dir);
        TCompareOptions options;
        options.Rows = args.Rows;
        options.File = (folder.Path() / "compare.db").string();
        options.Password = args.Encrypt ? std::string(kComparePassword) : std::string();
        RunCompareWorkload(*engine.Driver, options, std::cout);
        // Destroys the driver while the folder still exists; the folder's destructor runs just
        // after, at the end of the try block.
        engine.Driver.reset();
    } catch (const std::exception& e) {
        // Puts the lines of the finished steps out ahead of the error message when both streams go
        // to the same place.
        std::cout.flush();
        std::cerr << program << ": " << e.what() << '\n';
        return kExitFailed;
    }
    // The peak covers the whole process since its start, including the workload's own tables of
    // expected results, not just the engine.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "peak_rss_kib\t" << usage.ru_maxrss << '\n';
    return 0;
}
