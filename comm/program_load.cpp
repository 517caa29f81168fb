/*
 * Carries out a load job on the calling thread: the program is read and parsed unless the job
 * brings one, laid into each target's scratch pair, and converted for targets that ask for it. All
 * results stay in the job, and progress is the value written for others during the run.
 * SameCodeDevice later tells whether codes made here still fit a device's settings.
 */
#include "comm/program_load.h"

#include <climits>

#include "comm/request_encoding.h"
#include "config/device_program_text.h"

namespace sparvik {

bool SameCodeDevice(const CodeDevice& a, const CodeDevice& b) {
    return a.transferMode == b.transferMode && a.highLevelActive == b.highLevelActive && a.stopCode == b.stopCode &&
           a.pauseCode == b.pauseCode;
}

void RunProgramLoad(ProgramLoadJob& job, std::stop_token stop, std::atomic<int>& progress) {
    const bool parsed = job.program != nullptr;
    if (!parsed) job.program = std::make_unique<CEntityData>();
    CEntityData& program = *job.program;
    if (!parsed) program.ReadViaTempCopy(job.name, true, job.folder);
    progress = kLoadReadPercent;
    if (program.m_strText.empty() || stop.stop_requested()) return;
    if (!parsed) {
        LoadContext context;
        context.suffixes = job.suffixes;
        context.folder = job.folder;
        program.LoadThreadProc(context, stop);
        if (stop.stop_requested()) return;
    }
    // A negative kind is settled from file name and text; if detection fails too, 0 is taken, so
    // later steps never meet a negative kind.
    if (program.m_nCodeKind < 0) {
        int32_t start = 0;
        const int kind = CEntityData::DetectFormat(program.m_strFileName, program.m_strText, start, job.suffixes);
        program.m_nCodeKind = kind < 0 ? 0 : kind;
    }
    progress = kLoadParsedPercent;
    const size_t n = job.targets.size();
    for (size_t i = 0; i < n && !stop.stop_requested(); ++i) {
        ProgramLoadTarget& t = job.targets[i];
        CDeviceInfo& d = *t.scratch;
        // As the transfer command fills it: the whole program, no selection.
        ProgramTextContext text;
        text.buildTaperBottom = job.buildTaperBottom;
        BuildProgramText(d, program, nullptr, kProgramWhole, 0, INT_MAX, false, text);
        if (t.convert) {
            PrepareProgramForSending(d.m_workTop, d.m_workBottom);
            ConversionInput in;
            in.top = &d.m_workTop;
            in.bottom = &d.m_workBottom;
            in.device = t.codes;
            // Twelve filler bytes keep the header's place, so the codes start at offset 12 as
            // ProgramConversion::Convert expects when it writes the header.
            std::string packet(12, 'A');
            t.converted = ConvertProgram(CMD_DIRECT_SEND, in, packet, stop);
            if (t.converted == kConvertOk) t.packet = std::move(packet);
        }
        // With two targets the first ends at 60 + 40 * 1 / 2 = 80 and the second at 100.
        progress = kLoadParsedPercent + static_cast<int>((100 - kLoadParsedPercent) * (i + 1) / n);
    }
    progress = 100;
}

}  // namespace sparvik
