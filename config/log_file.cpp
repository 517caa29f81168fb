/*
 * Formats log lines from tagged arguments and appends them to one open file. Log, the stream
 * operators and the manipulators all end in Write, which flushes after each piece and, when that
 * fails, reopens the file and tries once more. A null m_file is the closed state: pieces are then
 * dropped and the caller gets no error. Open has to set m_path first, because a retry opens that
 * same path again.
 */
#include "config/log_file.h"

#include <charconv>
#include <cstdio>

#include "platform/codepage.h"

namespace sparvik {
namespace {

// Pads with zeros on the left to a minimum width and never shortens: (5, 2) gives "05" while
// (2026, 2) gives "2026". Negative values stay unpadded.
std::string Digits(int value, int width) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, end);
    if (value >= 0 && static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

template <typename T>
void AppendNumber(std::string& out, T v) {
    // to_chars writes no terminator, so the returned end marks the length. A 64-bit integer needs
    // at most 20 characters, hence ec needs no check.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Six significant digits in general notation, as "%g" and a default
// standard stream write them, independent of the locale.
void AppendReal(std::string& out, double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, end);
}

// Replaces byte for byte, so CR LF turns into two blanks. Line breaks in the format string itself
// do not pass through here and are kept.
void AppendText(std::string& out, std::string_view text) {
    for (char c : text) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

void AppendArg(std::string& out, const LogArg& a, char conv) {
    // The caller has already moved past this argument, so the conversions after it still meet
    // their own values.
    if (a.kind() == LogArg::Kind::NullText) return;
    switch (conv) {
    case 'd':
        // Text under a numeric conversion is printed as text; AsSigned would turn it into 0.
        if (a.kind() == LogArg::Kind::Text) AppendText(out, a.Text());
        else AppendNumber(out, a.AsSigned());
        break;
    case 'u':
        if (a.kind() == LogArg::Kind::Text) AppendText(out, a.Text());
        // A negative value given to an unsigned conversion shows the 32 bits
        // that the log's callers store such values in.
        else if (a.kind() == LogArg::Kind::Signed && a.AsSigned() < 0)
            AppendNumber(out, static_cast<uint32_t>(a.AsSigned()));
        else AppendNumber(out, a.AsUnsigned());
        break;
    case 'f':
        // Integers take the same six-digit route, so 1234567 under %f comes out as 1.23457e+06.
        if (a.kind() == LogArg::Kind::Text) AppendText(out, a.Text());
        else AppendReal(out, a.AsReal());
        break;
    case 's':
        switch (a.kind()) {
        case LogArg::Kind::Text: AppendText(out, a.Text()); break;
        case LogArg::Kind::Signed: AppendNumber(out, a.AsSigned()); break;
        case LogArg::Kind::Unsigned: AppendNumber(out, a.AsUnsigned()); break;
        case LogArg::Kind::Real: AppendReal(out, a.AsReal()); break;
        case LogArg::Kind::NullText: break;
        }
        break;
    }
}

}  // namespace

int64_t LogArg::AsSigned() const {
    switch (m_kind) {
    case Kind::Signed: return m_signed;
    case Kind::Unsigned: return static_cast<int64_t>(m_unsigned);
    case Kind::Real: return static_cast<int64_t>(m_real);
    default: return 0;
    }
}

uint64_t LogArg::AsUnsigned() const {
    switch (m_kind) {
    case Kind::Signed: return static_cast<uint64_t>(m_signed);
    case Kind::Unsigned: return m_unsigned;
    // Going through int64_t makes a negative real wrap, -1.0 to 18446744073709551615; converting
    // it directly to an unsigned type would be undefined.
    case Kind::Real: return static_cast<uint64_t>(static_cast<int64_t>(m_real));
    default: return 0;
    }
}

double LogArg::AsReal() const {
    switch (m_kind) {
    case Kind::Signed: return static_cast<double>(m_signed);
    case Kind::Unsigned: return static_cast<double>(m_unsigned);
    case Kind::Real: return m_real;
    default: return 0.0;
    }
}

CLogFile& logdate(CLogFile& log) {
    log.WriteDate();
    return log;
}
CLogFile& logtime(CLogFile& log) {
    log.WriteTime();
    return log;
}
CLogFile& logendl(CLogFile& log) {
    log.Write("\r\n");
    return log;
}

CLogFile::~CLogFile() { Close(); }

std::filesystem::path CLogFile::MakePath(const std::string& base, int mode, const LocalDateTime& d) {
    const std::string stamp = Digits(d.year, 4) + Digits(d.month, 2) + Digits(d.day, 2) + ".txt";
    // Mode 1 joins with a path separator; mode 2 glues the stamp to the name before the CP936
    // conversion, so the file lies beside the base.
    if (mode == 1) return PathFromCp936(base) / stamp;
    if (mode == 2) return PathFromCp936(base + "_" + stamp);
    return PathFromCp936(base);
}

std::string CLogFile::DateStamp(const LocalDateTime& t) {
    // Width 2 is a minimum, so the year still shows all four digits.
    return Digits(t.day, 2) + "/" + Digits(t.month, 2) + "/" + Digits(t.year, 2) + " ";
}

std::string CLogFile::TimeStamp(const LocalDateTime& t) {
    return Digits(t.hour, 2) + ":" + Digits(t.minute, 2) + ":" + Digits(t.second, 2) + " ";
}

void CLogFile::Open(const std::string& base, int mode) {
    // Besides dropping the old file, this leaves m_file null, so both early returns below end with
    // a closed log.
    CloseFile();
    const LocalDateTime now = LocalNow();
    // Set before the file is tried, so the day changes even when opening fails.
    m_wOpenDay = static_cast<uint16_t>(now.day);
    m_path = MakePath(base, mode, now);
    if (m_path.empty()) return;
    // Append mode continues an existing file of the same day, and binary mode keeps CR LF as
    // written. A missing folder is not created.
    m_file = std::fopen(m_path.c_str(), "ab");
    if (!m_file) return;
    Log(Cp936(u8"*** 开始记录 ***").c_str());
}

void CLogFile::Close() {
    // Makes a second Close, or the destructor after an explicit Close, write no further stop line.
    if (!IsOpen()) return;
    Log(Cp936(u8"*** 停止记录 ***").c_str());
    CloseFile();
}

void CLogFile::CloseFile() {
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
}

// True means that all bytes were taken and the flush succeeded. The flush result matters because
// fwrite may merely fill the buffer, so a full disk can first show there.
bool CLogFile::WriteRaw(std::string_view text) {
    if (!m_file) return false;
    if (text.empty()) return std::fflush(m_file) == 0;
    return std::fwrite(text.data(), 1, text.size(), m_file) == text.size() && std::fflush(m_file) == 0;
}

// Uses the stored path, so a retry after midnight stays in the old day's file. If opening fails,
// m_file remains null and the log is closed from then on.
bool CLogFile::Reopen() {
    CloseFile();
    m_file = std::fopen(m_path.c_str(), "ab");
    return m_file != nullptr;
}

void CLogFile::Write(std::string_view text) {
    if (!m_file) return;
    if (WriteRaw(text)) return;
    // A failed write or flush would leave the stream failing every later
    // line; open the file afresh and try this piece once more.
    if (Reopen()) WriteRaw(text);
}

void CLogFile::WriteDate() {
    if (m_file) Write(DateStamp(LocalNow()));
}

void CLogFile::WriteTime() {
    if (m_file) Write(TimeStamp(LocalNow()));
}

std::string CLogFile::FormatMessage(const char* format, std::initializer_list<LogArg> args) {
    std::string out;
    if (!format) return out;
    const LogArg* next = args.begin();
    const LogArg* const end = args.end();
    // Each branch leaves p on the last character it used, and the loop steps past it. In "%5d" the
    // '%' is copied alone and "5d" follows as plain text.
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        // At worst this is the terminator; p[2] is read only after an 'l' was found here, so the
        // lookahead stays inside the string.
        const char c = p[1];
        char conv = 0;
        if (c == 'd' || c == 'u' || c == 'f' || c == 's') {
            conv = c;
            p += 1;
        } else if (c == 'l') {
            if (p[2] == 'd' || p[2] == 'u') {
                conv = p[2];
                p += 2;
            } else {
                // "%l" and something else: both vanish, the next character
                // is ordinary text again.
                p += 1;
                continue;
            }
        } else {
            out.push_back('%');
            continue;
        }
        // Arguments left over after the last conversion are ignored.
        if (next != end) AppendArg(out, *next++, conv);
    }
    return out;
}

void CLogFile::LogV(const char* format, std::initializer_list<LogArg> args) {
    if (!format || !m_file) return;
    // One clock reading serves both stamps, so date and time cannot fall on different sides of
    // midnight.
    const LocalDateTime now = LocalNow();
    // One write per line: the stamp, the message and the line end arrive
    // together even when several logs write at once.
    Write(DateStamp(now) + TimeStamp(now) + FormatMessage(format, args) + "\r\n");
}

CLogFile& CLogFile::WriteString(std::string_view text) {
    Write(text);
    return *this;
}

// Numbers go through the same AppendNumber as in Log, so both forms print alike; the m_file test
// spares the formatting on a closed log.
#define SPARVIK_LOG_NUMBER(T)                 \
    CLogFile& CLogFile::operator<<(T v) {     \
        if (m_file) {                         \
            std::string s;                    \
            AppendNumber(s, v);               \
            Write(s);                         \
        }                                     \
        return *this;                         \
    }
SPARVIK_LOG_NUMBER(int)
SPARVIK_LOG_NUMBER(unsigned)
SPARVIK_LOG_NUMBER(long)
SPARVIK_LOG_NUMBER(unsigned long)
SPARVIK_LOG_NUMBER(long long)
SPARVIK_LOG_NUMBER(unsigned long long)
#undef SPARVIK_LOG_NUMBER

CLogFile& CLogFile::operator<<(double v) {
    if (m_file) {
        std::string s;
        AppendReal(s, v);
        Write(s);
    }
    return *this;
}

}  // namespace sparvik
