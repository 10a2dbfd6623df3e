// The terminal side of zenta-cli.
#include "tools/cli/uCliTerminal.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sodium.h>
#include <stdexcept>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include "common/SecureText.h"

namespace {

constexpr std::size_t kSecretBuffer = 1024;

// The terminal whose echo is off, for the signal handler.
volatile std::sig_atomic_t GTtyFd = -1;
termios GSaved{};

extern "C" void RestoreAndDie(int signal)
{
    if (GTtyFd >= 0) {
        ::tcsetattr(GTtyFd, TCSAFLUSH, &GSaved);
        static const char kNewLine = '\n';
        [[maybe_unused]] const ssize_t n = ::write(GTtyFd, &kNewLine, 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Hands the bytes of one line to add, unbuffered, without its line feed; false at the end of input with
// nothing read.
template <typename TAdd> bool ReadLineBytes(int fd, TAdd&& add)
{
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return any;
        }
        any = true;
        if (c == '\n') {
            return true;
        }
        add(c);
    }
}

// A fixed buffer that wipes itself.
class TLineBuffer
{
public:
    TLineBuffer() = default;
    ~TLineBuffer() { sodium_memzero(FData.data(), FData.size()); }
    TLineBuffer(const TLineBuffer&) = delete;
    TLineBuffer& operator=(const TLineBuffer&) = delete;

    // Reads up to a line feed or the end; false at the end of input with nothing read.
    bool Read(int fd)
    {
        if (!ReadLineBytes(fd, [this](char c) {
                if (FSize + 1 >= FData.size()) {
                    throw std::runtime_error("the line is too long");
                }
                FData[FSize++] = static_cast<std::uint8_t>(c);
            })) {
            return false;
        }
        if (FSize > 0 && FData[FSize - 1] == '\r') {
            --FSize;
        }
        return true;
    }
    [[nodiscard]] TSecureText Take() const
    {
        return TSecureText::FromBytes(std::span<const std::uint8_t>(FData.data(), FSize));
    }

private:
    std::array<std::uint8_t, kSecretBuffer> FData{};
    std::size_t FSize = 0;
};

// Echo off on the terminal while it lives; the old settings back on every path.
class TNoEcho
{
public:
    explicit TNoEcho(int fd) : FFd(fd)
    {
        if (::tcgetattr(fd, &GSaved) != 0) {
            return;
        }
        termios quiet = GSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        quiet.c_lflag |= ICANON;
        GTtyFd = fd;
        FOldInt = std::signal(SIGINT, RestoreAndDie);
        FOldTerm = std::signal(SIGTERM, RestoreAndDie);
        FOldHup = std::signal(SIGHUP, RestoreAndDie);
        FActive = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~TNoEcho()
    {
        if (FActive) {
            ::tcsetattr(FFd, TCSAFLUSH, &GSaved);
        }
        if (GTtyFd >= 0) {
            GTtyFd = -1;
            std::signal(SIGINT, FOldInt);
            std::signal(SIGTERM, FOldTerm);
            std::signal(SIGHUP, FOldHup);
        }
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int FFd;
    bool FActive = false;
    void (*FOldInt)(int) = SIG_DFL;
    void (*FOldTerm)(int) = SIG_DFL;
    void (*FOldHup)(int) = SIG_DFL;
};

// The controlling terminal, closed on every path.
class TTty
{
public:
    TTty() : FFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TTty()
    {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TTty(const TTty&) = delete;
    TTty& operator=(const TTty&) = delete;
    [[nodiscard]] int Fd() const { return FFd; }

private:
    int FFd;
};

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::optional<TSecureText> CliAskSecret(const char* prompt)
{
    TTty tty;
    if (tty.Fd() < 0) {
        return std::nullopt;
    }
    TLineBuffer line;
    {
        // Echo off before the prompt shows: switching flushes pending input, so an answer typed once
        // the prompt is visible must not be thrown away.
        TNoEcho quiet(tty.Fd());
        WriteAll(tty.Fd(), prompt);
        (void)line.Read(tty.Fd()); // the end of input (Ctrl+D) gives an empty secret
    }
    WriteAll(tty.Fd(), "\n");
    return line.Take();
}

std::optional<TSecureText> CliReadSecretLine()
{
    TLineBuffer line;
    if (!line.Read(STDIN_FILENO)) {
        return std::nullopt;
    }
    return line.Take();
}

std::optional<std::string> CliReadLine()
{
    // Byte by byte, as the secret lines are read, so that no buffer takes input meant for them.
    std::string line;
    if (!ReadLineBytes(STDIN_FILENO, [&line](char c) { line += c; })) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool CliStdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}
