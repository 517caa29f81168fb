#include "core/program_loader.h"

#include <atomic>
#include <cmath>

#include "core/file_read.h"
#include "platform/codepage.h"

namespace sparvik {

namespace fs = std::filesystem;

// Requests that reach a set while its worker runs: the latest context and
// a text read meanwhile, taken over at the start of the next pass.
struct LoaderSlot {
    std::mutex mutex;
    std::shared_ptr<const LoadContext> context;
    std::optional<std::string> pendingText;
};

namespace {

// m_bLoaderRunning: idle, a pass running, a pass running and one more asked for.
constexpr uint8_t kIdle = 0;
constexpr uint8_t kRunning = 1;
constexpr uint8_t kRerun = 2;

uint16_t Saturate16(double v) { return v >= 65535.0 ? 65535 : (v > 0 ? static_cast<uint16_t>(v) : 0); }

fs::path ProgramPath(const fs::path& folder, const std::string& name) { return folder / PathFromCp936(name); }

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
        if (newText) m_loader->pendingText = std::move(*newText);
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
            {
                std::lock_guard lock(slot->mutex);
                ctx = slot->context;
                if (slot->pendingText) {
                    m_strText = std::move(*slot->pendingText);
                    slot->pendingText.reset();
                }
            }
            if (ctx) LoadThreadProc(*ctx, stop);
            if (stop.stop_requested()) return;
            uint8_t expected = kRunning;
            if (m_bLoaderRunning.compare_exchange_strong(expected, kIdle)) return;
            m_bLoaderRunning.store(kRunning);
            SetLoaded(false);
        }
    });
}

void CEntityData::RunLoadPass(const LoadContext& context) {
    WaitWorker();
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
