#include "core/program_loader.h"

#include <atomic>
#include <utility>
#include <cmath>

#include "core/file_read.h"
#include "platform/codepage.h"

namespace sparvik {

namespace fs = std::filesystem;

// The loader's exchange with its worker, under the mutex. Requests: the
// latest context and the text and name the next pass parses (copied on the
// owner's thread when the load is asked for). Results: the parsed set of the
// last whole pass and a text the pass read from the file, which the owner
// takes over on its own thread (TakeLoadResult). The worker never touches
// the set the owner's views read.
struct LoaderSlot {
    std::mutex mutex;
    std::shared_ptr<const LoadContext> context;
    std::string text;
    std::string fileName;
    int32_t rereadText = 0;
    std::unique_ptr<CEntityData> result;
    std::optional<std::string> readText;
    // A pass on the owner's thread replaced what the worker left: its
    // report still counts as the set being loaded, with nothing to take.
    bool superseded = false;
};

namespace {

// m_bLoaderRunning: idle, a pass running, a pass running and one more asked for.
constexpr uint8_t kIdle = 0;
constexpr uint8_t kRunning = 1;
constexpr uint8_t kRerun = 2;

uint16_t Saturate16(double v) { return v >= 65535.0 ? 65535 : (v > 0 ? static_cast<uint16_t>(v) : 0); }

fs::path ProgramPath(const fs::path& folder, const std::string& name) { return PathInFolder(folder, name); }

}  // namespace

bool CEntityData::IsLoaded() const {
    return std::atomic_ref<const uint8_t>(m_bLoaded).load(std::memory_order_acquire) != 0;
}

void CEntityData::SetLoaded(bool loaded) {
    std::atomic_ref<uint8_t>(m_bLoaded).store(loaded ? 1 : 0, std::memory_order_release);
}

void CEntityData::ReadProgramText(const std::string& name, bool force, const fs::path& folder, FileAccess* files) {
    if (!force && (!m_strText.empty() || !m_strHeadText.empty())) return;
    FileAccess& fa = files ? *files : DefaultFileAccess();
    m_strFileName = name;
    const fs::path path = ProgramPath(folder, name);
    // The retries wait for a program that holds the file; a file that is
    // gone (deleted right after the folder watcher saw it) is not waited for.
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    std::string data;
    bool opened = false;
    for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
        if (attempt > 0) fa.Sleep(std::chrono::milliseconds(200));
        opened = fa.Read(path, data, kWholeReadLimit);
    }
    if (!opened) return;
    uint32_t size = static_cast<uint32_t>(data.size());
    FileSizeAndTime(path, size, m_ftModified);
    m_nFileSize = size;
    if (data.size() < kWholeReadLimit) {
        m_strText = std::move(data);
        m_nCutLength = Saturate16(size / 50);
    } else {
        m_strHeadText = data.substr(0, kHeadBytes);
    }
}

void CEntityData::ReadViaTempCopy(const std::string& name, bool force, const fs::path& folder, FileAccess* files) {
    if (!force && !m_strText.empty()) return;
    FileAccess& fa = files ? *files : DefaultFileAccess();
    m_strFileName.clear();
    m_strText.clear();
    m_strFileName = name;
    const fs::path path = ProgramPath(folder, name);
    uint32_t size = 0;
    int64_t modified = 0;
    const bool known = FileSizeAndTime(path, size, modified);
    if (!known || size > kMaxProgramBytes) return;
    std::string data;
    bool opened = false;
    for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
        if (attempt > 0) fa.Sleep(std::chrono::milliseconds(200));
        opened = fa.Read(path, data, kMaxProgramBytes);
    }
    if (!opened) {
        const fs::path copy = PrivateCopyName(path);
        if (fa.Copy(path, copy)) opened = fa.Read(copy, data, kMaxProgramBytes);
        std::error_code ec;
        fs::remove(copy, ec);
    }
    if (!opened) return;
    m_strText = std::move(data);
    m_nFileSize = size;
    m_ftModified = modified;
    m_nCutLength = Saturate16(m_nFileSize / 50);
}

void CEntityData::StartLoadThread(bool force, std::shared_ptr<const LoadContext> context, std::string* newText) {
    if (!force && !m_arrLines.empty()) return;
    if (!m_loader) m_loader = std::make_shared<LoaderSlot>();
    {
        std::lock_guard lock(m_loader->mutex);
        m_loader->context = std::move(context);
        if (newText) m_strText = std::move(*newText);
        // The worker parses copies: the text and name as they are now.
        m_loader->text = m_strText;
        m_loader->fileName = m_strFileName;
        m_loader->rereadText = m_bRereadText;
    }
    SetLoaded(false);
    for (;;) {
        uint8_t state = m_bLoaderRunning.load();
        if (state == kIdle) break;
        if (!force || state == kRerun) return;
        if (m_bLoaderRunning.compare_exchange_strong(state, kRerun)) return;
        // The pass ended meanwhile: start a new worker below.
    }
    StartWorker([this, slot = m_loader](std::stop_token stop) {
        for (;;) {
            std::shared_ptr<const LoadContext> ctx;
            auto parsed = std::make_unique<CEntityData>();
            {
                std::lock_guard lock(slot->mutex);
                ctx = slot->context;
                parsed->m_strText = slot->text;
                parsed->m_strFileName = slot->fileName;
                parsed->m_bRereadText = slot->rereadText;
            }
            if (ctx) {
                // The owner hears of each stage for its own set and takes
                // the results over on its thread.
                LoadContext own = *ctx;
                own.onLoaded = [this, &slot, &ctx](CEntityData& from, int stage) {
                    if (stage != kLoadedText) return;
                    {
                        std::lock_guard lock(slot->mutex);
                        slot->readText = from.m_strText;
                    }
                    if (ctx->onLoaded) ctx->onLoaded(*this, kLoadedText);
                };
                parsed->LoadThreadProc(own, stop);
                if (!stop.stop_requested() && parsed->IsLoaded()) {
                    {
                        std::lock_guard lock(slot->mutex);
                        slot->result = std::move(parsed);
                    }
                    if (ctx->onLoaded) ctx->onLoaded(*this, kLoadedPass);
                }
            }
            if (stop.stop_requested()) return;
            uint8_t expected = kRunning;
            if (m_bLoaderRunning.compare_exchange_strong(expected, kIdle)) return;
            m_bLoaderRunning.store(kRunning);
        }
    });
}

bool CEntityData::TakeLoadResult() {
    if (!m_loader) return false;
    std::unique_ptr<CEntityData> r;
    std::optional<std::string> text;
    bool superseded = false;
    {
        std::lock_guard lock(m_loader->mutex);
        r = std::move(m_loader->result);
        text = std::move(m_loader->readText);
        m_loader->readText.reset();
        superseded = std::exchange(m_loader->superseded, false);
    }
    if (text) m_strText = std::move(*text);
    if (!r) return text.has_value() || superseded;
    // What a load pass produces; the view state and the task block stay.
    m_strText = std::move(r->m_strText);
    m_nParseState = r->m_nParseState;
    m_ptOffset = r->m_ptOffset;
    for (int i = 0; i < 6; ++i) m_ptWorkOffsets[i] = r->m_ptWorkOffsets[i];
    m_ptCurrent = r->m_ptCurrent;
    m_nFirstX = r->m_nFirstX;
    m_nFirstY = r->m_nFirstY;
    m_nFirstZ = r->m_nFirstZ;
    m_nArcPlane = r->m_nArcPlane;
    m_nModalMotion = r->m_nModalMotion;
    m_nWorkOffset = r->m_nWorkOffset;
    m_bAbsolute = r->m_bAbsolute;
    m_nCodeKind = r->m_nCodeKind;
    m_nViewPlane = r->m_nViewPlane;
    m_bHasFeed = r->m_bHasFeed;
    m_bAbsRapid = r->m_bAbsRapid;
    m_bUnitMM = r->m_bUnitMM;
    m_nLineCount = r->m_nLineCount;
    m_dMaxX = r->m_dMaxX, m_dMaxY = r->m_dMaxY, m_dMaxZ = r->m_dMaxZ;
    m_dMinX = r->m_dMinX, m_dMinY = r->m_dMinY, m_dMinZ = r->m_dMinZ;
    m_dTotalLength = r->m_dTotalLength;
    m_nProfileSign = r->m_nProfileSign;
    m_nTrackMode = r->m_nTrackMode;
    m_nCutLength = r->m_nCutLength;
    m_arrElements = std::move(r->m_arrElements);
    m_arrLines = std::move(r->m_arrLines);
    SetLoaded(true);
    return true;
}

void CEntityData::DropLoadResult() {
    if (!m_loader) return;
    std::lock_guard lock(m_loader->mutex);
    m_loader->result.reset();
    m_loader->readText.reset();
    m_loader->superseded = false;
}

void CEntityData::RunLoadPass(const LoadContext& context) {
    WaitWorker();
    // This pass parses the text as it is now, at least as new as the one a
    // finished worker parsed; the worker's set would otherwise be taken
    // over later and undo what the owner marked on this one meanwhile (a
    // recognised taper, say).
    if (m_loader) {
        std::lock_guard lock(m_loader->mutex);
        if (m_loader->result || m_loader->readText) {
            m_loader->result.reset();
            m_loader->readText.reset();
            m_loader->superseded = true;
        }
    }
    LoadThreadProc(context);
}

void CEntityData::LoadThreadProc(const LoadContext& ctx, std::stop_token stop) {
    auto notify = [&](int stage) {
        if (ctx.onLoaded) ctx.onLoaded(*this, stage);
    };
    if (m_bRereadText) {
        ReadFileViaCopy(m_strText, ProgramPath(ctx.folder, m_strFileName), ctx.files);
        notify(kLoadedText);
    }
    m_nParseState = -3;
    m_ptOffset = {};
    for (Point3& p : m_ptWorkOffsets) p = {};
    m_ptCurrent = {};
    m_nFirstX = m_nFirstY = m_nFirstZ = -1;
    m_nArcPlane = -1;
    // A re-run starts from the same state as the first pass did.
    m_nModalMotion = -1;
    m_nWorkOffset = 0;
    m_nCodeKind = DetectFormat(m_strFileName, m_strText, m_nParseState, ctx.suffixes);
    const bool absoluteCentre = m_nCodeKind == kCodeIso && HasAbsoluteCentreSuffix(m_strFileName);
    m_nViewPlane = 1;
    m_bHasFeed = 0;
    m_bAbsRapid = 0;
    // The unit belongs to this text: a set re-read as 3B after an ISO text
    // in millimetres must not keep the millimetres.
    m_bUnitMM = 0;

    switch (m_nCodeKind) {
        case kCode3B:
        case kCodeLabelled3B:
            m_dMinX = m_dMinY = kBoundsHuge;
            m_dMaxX = m_dMaxY = -kBoundsHuge;
            m_dMinZ = m_dMaxZ = 0;
            if (m_nCodeKind == kCode3B)
                Parse3B(stop);
            else
                ParseLabelled3B(stop);
            m_nViewPlane = 0;
            break;
        case kCodeIso:
            m_dMinX = m_dMinY = m_dMinZ = kBoundsHuge;
            m_dMaxX = m_dMaxY = m_dMaxZ = -kBoundsHuge;
            m_arrLines.clear();
            ParseIso(true, absoluteCentre, stop);
            break;
        default:
            break;
    }
    if (stop.stop_requested()) return;

    for (const PathElement& e : m_arrElements) {
        if (e.kind > 3) continue;
        m_dMaxX = std::max(m_dMaxX, e.start.x);
        m_dMinX = std::min(m_dMinX, e.start.x);
        m_dMaxY = std::max(m_dMaxY, e.start.y);
        m_dMinY = std::min(m_dMinY, e.start.y);
        break;
    }
    double total = 0, cut = 0;
    for (const PathElement& e : m_arrElements) {
        if (e.kind >= 3) continue;
        total += e.length;
        if (e.moveFlags == 0) cut += e.length;
    }
    m_dTotalLength = total;
    m_nProfileSign = 0;
    m_nTrackMode = 0;
    if (!m_bUnitMM) cut *= 0.001;
    // Whole millimetres in 16 bits: a longer cut shows the largest value.
    m_nCutLength = Saturate16(std::trunc(cut));
    SetLoaded(true);
    notify(kLoadedPass);
}

void CEntityData::AdjustEndpoints(CEntityData& loaded) {
    if (!loaded.IsLoaded()) return;
    const bool hasX = m_dMaxX - m_dMinX > 0;
    const bool hasY = m_dMaxY - m_dMinY > 0;
    const bool hasZ = m_dMaxZ - m_dMinZ > 0;
    if (hasX && hasZ && !hasY) m_nViewPlane = 2;
    if (hasZ && !hasX) m_nViewPlane = 3;
    const bool axes[3] = {hasX, (hasX && hasY) || (!hasX && !hasZ && hasY), hasZ};
    const int32_t firsts[3] = {m_nFirstX, m_nFirstY, m_nFirstZ};
    auto comp = [](Point3& p, int a) -> double& { return a == 0 ? p.x : (a == 1 ? p.y : p.z); };
    std::vector<PathElement>& el = loaded.m_arrElements;
    const int64_t count = static_cast<int64_t>(el.size());
    for (int a = 0; a < 3; ++a) {
        if (!axes[a]) continue;
        const int64_t k = firsts[a];
        if (!(k > 0 && k < count - 1)) continue;
        const double v = comp(el[static_cast<size_t>(k)].end, a);
        comp(el[static_cast<size_t>(k)].start, a) = v;
        for (int64_t i = 0; i < k; ++i) {
            PathElement& e = el[static_cast<size_t>(i)];
            comp(e.start, a) = v;
            comp(e.end, a) = v;
            comp(e.centre, a) = v;
            const double dx = e.end.x - e.start.x, dy = e.end.y - e.start.y, dz = e.end.z - e.start.z;
            e.length = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
}

}  // namespace sparvik
