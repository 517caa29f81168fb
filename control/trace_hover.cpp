#include "control/trace_hover.h"

#include <charconv>
#include <cmath>

#include "core/geometry.h"
#include "core/hit_testing.h"
#include "core/path_element.h"
#include "core/view_transform.h"
#include "platform/codepage.h"

namespace sparvik {

HoverCandidates SelectHoverCandidates(std::span<const double> d, bool preferLast) {
    HoverCandidates out;
    double bestDistance = 0.0;
    for (size_t i = 0; i < d.size(); ++i) {
        const double v = d[i];
        if (!(v > -1.0 && v < kHoverReach)) continue;  // NaN fails both
        if (out.best < 0 || v < bestDistance) {
            out.best = static_cast<int>(i);
            bestDistance = v;
        }
    }
    if (out.best < 0) return out;
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i] - 1.0 < bestDistance && d[i] + 1.0 > bestDistance) out.indexes.push_back(static_cast<int>(i));
    if (out.indexes.size() > 1) out.best = preferLast ? out.indexes.back() : out.indexes.front();
    return out;
}

std::vector<int> HighlightRange(std::span<const PathElement> t, int e) {
    std::vector<int> out;
    const int n = static_cast<int>(t.size());
    if (e < 0 || e >= n || (t[static_cast<size_t>(e)].sideBits & 4) != 0) return out;
    auto at = [&](int i) -> const PathElement& { return t[static_cast<size_t>(i)]; };
    int jump = -1;
    for (int i = e - 1; i >= 0; --i)
        if (at(i).segmentKind == kSegJump) {
            jump = i;
            break;
        }
    // A jump at element 0 is the move to the hole, not part of its contour.
    int first = jump + 1;  // 0 when there is no jump before
    while (first < n && at(first).kind > 3) ++first;
    int next = n;
    for (int i = e + 1; i < n; ++i)
        if (at(i).segmentKind == kSegJump) {
            next = i;
            break;
        }
    int last = next - 1;
    while (last >= 0 && at(last).kind > 3) --last;
    for (int j = first; j <= last; ++j)
        if (at(j).kind < 3) out.push_back(j);
    return out;
}

int ContourStartElement(std::span<const PathElement> t, std::span<const int> contour, bool reverse) {
    if (contour.empty()) return -1;
    if (reverse) return contour.back();
    const int first = contour.front();
    if (first > 0 && static_cast<size_t>(first) <= t.size() && t[static_cast<size_t>(first - 1)].kind == kKindParameters)
        return first - 1;
    return first;
}

std::string TraceHoverTip(std::span<const std::string> lines, std::span<const int> candidates) {
    std::string out;
    int shown = 0;
    for (int c : candidates) {
        if (c < 0 || static_cast<size_t>(c) >= lines.size()) continue;
        if (shown == kMaxTipLines) {
            out += "\r\n\xA1\xAD";  // "…" in the program's code page
            break;
        }
        if (shown > 0) out += "\r\n";
        out += lines[static_cast<size_t>(c)];
        ++shown;
    }
    return out;
}

std::string TipCoordinate(double stored, bool unitMM) {
    const double v = unitMM ? stored : stored * 0.001;
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    std::string out(buf, r.ptr);
    while (!out.empty() && out.back() == '0') out.pop_back();
    return out;
}

std::string MonitorHoverTip(std::span<const PathElement> elements, std::span<const std::string> lines,
                            std::span<const int> candidates, const MonitorTipSettings& s) {
    static const std::string code = Cp936(u8"代码: "), from = Cp936(u8"\r\n起点:"), to = Cp936(u8"\r\n终点:");
    auto point = [&](const Point3& p) {
        std::string t;
        if (s.extentX > 0) t += " X=" + TipCoordinate(p.x, s.unitMM);
        if (s.extentY > 0) t += " Y=" + TipCoordinate(p.y, s.unitMM);
        if (s.extentZ > 0) t += " Z=" + TipCoordinate(p.z, s.unitMM);
        return t;
    };
    std::string out;
    int shown = 0;
    for (int c : candidates) {
        if (c < 0 || static_cast<size_t>(c) >= lines.size()) continue;
        if (shown == kMaxTipLines) {
            out += "\r\n\xA1\xAD";
            break;
        }
        if (shown > 0) out += "\r\n";
        ++shown;
        const std::string& line = lines[static_cast<size_t>(c)];
        if (!s.coordinates || static_cast<size_t>(c) >= elements.size()) {
            out += line;
            continue;
        }
        const PathElement& e = elements[static_cast<size_t>(c)];
        out += code + line + from + point(e.start) + to + point(e.end);
    }
    return out;
}

std::vector<double> MeasureHover(const CEntityData& view, int x, int y, const CEntityData& program,
                                 std::stop_token stop) {
    std::vector<double> out;
    if (program.m_arrElements.empty()) return out;
    const auto& elements = program.m_arrElements;
    out.reserve(elements.size());
    const Point3 p{static_cast<double>(x), static_cast<double>(y), 0.0};
    for (size_t i = 0; i < elements.size(); ++i) {
        if ((i & 255) == 0 && stop.stop_requested()) return {};
        const PathElement& e = elements[i];
        if (e.segmentKind == kSegDeleted) {
            out.push_back(kNotHit);
        } else if (e.kind == kKindLine) {
            Point3 a{}, b{};
            ScreenPoint(view, e.start, a.x, a.y);
            ScreenPoint(view, e.end, b.x, b.y);
            double len = 0.0;
            Point3 q = p;
            const double v = DistancePointToSegment(a, b, q, len);
            out.push_back(std::isfinite(v) ? v : kNotHit);
        } else if (e.kind == kKindArc || e.kind == kKindCircle) {
            // The arc measure bounds its own samples, so a damaged arc cannot hold the join up.
            if (stop.stop_requested()) return {};
            const double v = ArcScreenDistance(view, x, y, program, static_cast<int>(i));
            out.push_back(std::isfinite(v) ? v : kNotHit);
        } else {
            out.push_back(kNotHit);
        }
    }
    if (stop.stop_requested()) return {};
    return out;
}

std::shared_ptr<const CEntityData> SnapshotTransform(const CEntityData& set) {
    auto v = std::make_shared<CEntityData>();
    for (int i = 0; i < 9; ++i) v->m_matView[i] = set.m_matView[i];
    v->m_dScale = set.m_dScale;
    v->m_dScaleY = set.m_dScaleY;
    v->m_dOffsetX = set.m_dOffsetX;
    v->m_dOffsetY = set.m_dOffsetY;
    return v;
}

bool HoverWorker::Start(Job job, Done done) {
    if (Running() || !job.program || !job.view) return false;
    if (m_thread.joinable()) m_thread.join();  // the previous one has ended
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::jthread([this, job = std::move(job), done = std::move(done)](std::stop_token stop) {
            std::vector<double> d = MeasureHover(*job.view, job.x, job.y, *job.program, stop);
            if (!stop.stop_requested()) done(job.ticket, std::move(d));
            m_running.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        m_running.store(false, std::memory_order_release);
        return false;  // the next mouse move tries again
    }
    return true;
}

void HoverWorker::CancelAndJoin() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_running.store(false, std::memory_order_release);
}

}  // namespace sparvik
