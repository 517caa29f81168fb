/*
 * Builds the text of the exchange file in memory and puts it on disk in one step. The header comes
 * first, then the records, appended to the same string through one shared formatter. Document
 * paths are handled as code page 936 bytes, while the built-in fallback name is converted from
 * UTF-8.
 */
#include "plugin/exchange_writer.h"

#include <iconv.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "core/nc_format.h"
#include "platform/paths.h"

namespace sparvik::tledm {

namespace {

bool AppendRecord(std::string& out, const char* kind, std::initializer_list<double> values) {
    // Every value is checked before the first byte is appended, so a refused record leaves out
    // exactly as it was.
    for (double v : values)
        if (!std::isfinite(v)) return false;
    out += kind;
    for (double v : values) {
        out += ',';
        AppendFixed(out, v, 10);
    }
    out += "\r\n";
    return true;
}

}  // namespace

std::string HostText(const char8_t* utf8) {
    const iconv_t cd = ::iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in(reinterpret_cast<const char*>(utf8));
    std::string out(in.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - dstLeft);
    return out;
}

std::string ExchangeHeader(std::string_view documentPath) {
    std::string name;
    if (documentPath.empty()) {
        name = HostText(u8"未知文档.exb");
    } else {
        // A GBK trail byte is never '\' or '/' at a lead position, but it can
        // be 0x5C: walk characters so a trail byte does not cut the name.
        size_t start = 0;
        for (size_t i = 0; i < documentPath.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(documentPath[i]);
            if (c >= 0x81 && c <= 0xFE && i + 1 < documentPath.size()) {
                ++i;
                continue;
            }
            if (c == '\\' || c == '/') start = i + 1;
        }
        name.assign(documentPath.substr(start));
    }
    return "\"" + name + "\"\r\n";
}

bool AppendLineRecord(std::string& out, double x1, double y1, double x2, double y2) {
    return AppendRecord(out, "1", {x1, y1, x2, y2});
}

bool AppendArcRecord(std::string& out, double cx, double cy, double r, double a1Deg, double a2Deg) {
    return AppendRecord(out, "2", {cx, cy, r, a1Deg, a2Deg});
}

bool AppendCircleRecord(std::string& out, double cx, double cy, double r) {
    return AppendRecord(out, "3", {cx, cy, r});
}

bool AppendEllipseRecord(std::string& out, double cx, double cy, double mx, double my, double ratio, double p1,
                         double p2) {
    return AppendRecord(out, "13", {cx, cy, mx, my, ratio, p1, p2});
}

double PolarAngle(double dy, double dx) {
    constexpr double kPi = std::numbers::pi;
    // atan alone covers -pi/2 to pi/2, so the signs choose the quadrant. For dy = -1, dx = -1 it
    // gives pi/4, and adding pi makes 5 pi/4; for dy = -1, dx = 1 it gives -pi/4, and adding 2 pi
    // makes 7 pi/4. With dx = 0 the quotient is infinite and atan still gives a right angle. For
    // (0, 0) the NaN falls through the branches, and AppendRecord refuses a record that holds it.
    double a = std::atan(dy / dx);
    if (a >= 0.0) {
        if (dx < 0.0 || dy < 0.0) a += kPi;
    } else if (dy > 0.0) {
        a += kPi;
    } else if (a < -1e-8) {
        a += 2 * kPi;
    }
    return a;
}

bool WriteExchangeFile(const std::filesystem::path& folder, std::string_view text) {
    if (folder.empty()) return false;
    return WriteFileAtomic(folder / kExchangeName, text.data(), text.size());
}

}  // namespace sparvik::tledm
