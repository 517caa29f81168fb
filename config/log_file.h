// A stamped text log: one line per event, each line "DD/MM/YYYY HH:MM:SS "
// plus the message and CR LF, appended to a file that stays open. Used for
// the system log, each device's log and the FTP status log; daily files are
// made by reopening at midnight. Text is CP936 bytes, written as given.
//
// The owner (the UI thread) serialises calls; a log has no lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "config/wall_clock.h"

namespace sparvik {

class CLogFile;
using LogManipulator = CLogFile& (*)(CLogFile&);

CLogFile& logdate(CLogFile& log);  // the date part of the stamp
CLogFile& logtime(CLogFile& log);  // the time part of the stamp
CLogFile& logendl(CLogFile& log);  // the line end

// One argument of CLogFile::Log, kept with its kind so that a conversion
// never reads a value that was not passed.
class LogArg {
public:
    enum class Kind { Signed, Unsigned, Real, Text, NullText };

    template <std::signed_integral T>
    LogArg(T v) : m_kind(Kind::Signed), m_signed(v) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    LogArg(T v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    template <typename T>
        requires std::is_enum_v<T>
    LogArg(T v) : LogArg(static_cast<std::underlying_type_t<T>>(v)) {}
    LogArg(bool v) : m_kind(Kind::Signed), m_signed(v ? 1 : 0) {}
    LogArg(char v) : m_kind(Kind::Signed), m_signed(v) {}
    LogArg(double v) : m_kind(Kind::Real), m_real(v) {}
    LogArg(float v) : m_kind(Kind::Real), m_real(v) {}
    LogArg(const char* s) : m_kind(s ? Kind::Text : Kind::NullText), m_text(s ? s : "") {}
    LogArg(std::string_view s) : m_kind(Kind::Text), m_text(s) {}
    LogArg(const std::string& s) : m_kind(Kind::Text), m_text(s) {}

    Kind kind() const { return m_kind; }
    int64_t AsSigned() const;
    uint64_t AsUnsigned() const;
    double AsReal() const;
    std::string_view Text() const { return m_text; }

private:
    Kind m_kind;
    int64_t m_signed = 0;
    uint64_t m_unsigned = 0;
    double m_real = 0.0;
    std::string_view m_text;
};

class CLogFile {
public:
    CLogFile() = default;
    ~CLogFile();  // Close: an open log ends with its stop line
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Opens the log and writes the start line. Modes: 1 a folder with one
    // file per day (base/YYYYMMDD.txt), 2 one file per day beside the base
    // (base_YYYYMMDD.txt), any other the base itself. An open log is first
    // closed without its stop line. A file that cannot be opened leaves the
    // log closed; nothing is reported (IsOpen tells).
    void Open(const std::string& base, int mode);
    // Writes the stop line, then CloseFile. Nothing when closed.
    void Close();
    // Closes without the stop line (the daily roll-over does this).
    void CloseFile();
    bool IsOpen() const { return m_file != nullptr; }

    // One stamped line. The format understands %d %u %f %s %ld %lu; any
    // other "%" sequence writes the "%" alone and takes no argument, "%l"
    // followed by anything else writes nothing. A conversion with no
    // argument left writes nothing. Line breaks inside a text argument
    // become blanks so that one event stays one line.
    template <typename... Args>
    void Log(const char* format, const Args&... args) {
        LogV(format, {LogArg(args)...});
    }
    void LogV(const char* format, std::initializer_list<LogArg> args);

    // Writes the bytes as they are, no stamp and no line end, and flushes.
    void Write(std::string_view text);
    void WriteDate();
    void WriteTime();

    // Stream form; numbers as a standard stream writes them by default
    // (decimal, doubles with 6 significant digits).
    CLogFile& WriteString(std::string_view text);
    CLogFile& ApplyManipulator(LogManipulator m) { return m(*this); }
    CLogFile& operator<<(std::string_view text) { return WriteString(text); }
    CLogFile& operator<<(const std::string& text) { return WriteString(text); }
    CLogFile& operator<<(const char* text) { return WriteString(text ? text : ""); }
    CLogFile& operator<<(char c) { return WriteString(std::string_view(&c, 1)); }
    CLogFile& operator<<(int v);
    CLogFile& operator<<(unsigned v);
    CLogFile& operator<<(long v);
    CLogFile& operator<<(unsigned long v);
    CLogFile& operator<<(long long v);
    CLogFile& operator<<(unsigned long long v);
    CLogFile& operator<<(double v);
    CLogFile& operator<<(LogManipulator m) { return ApplyManipulator(m); }

    // The file of the open (or last opened) log.
    const std::filesystem::path& Path() const { return m_path; }
    // Day of the month at the last Open.
    uint16_t OpenDay() const { return m_wOpenDay; }

    // The file a log with this base and mode opens on that date.
    static std::filesystem::path MakePath(const std::string& base, int mode, const LocalDateTime& date);
    // "DD/MM/YYYY " and "HH:MM:SS ".
    static std::string DateStamp(const LocalDateTime& t);
    static std::string TimeStamp(const LocalDateTime& t);
    // The line Log writes after the stamp, without the line end.
    static std::string FormatMessage(const char* format, std::initializer_list<LogArg> args);

private:
    bool WriteRaw(std::string_view text);
    bool Reopen();

    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    uint16_t m_wOpenDay = 0;
};

}  // namespace sparvik
