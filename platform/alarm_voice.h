// What the alarm announcements speak through. The application's voice
// speaks with the platform's speech engine; without an engine it is silent
// and says nothing about it. Tests install a voice that records.
#pragma once

#include <QString>

#include "platform/speech.h"

namespace sparvik {

class AlarmVoice {
public:
    virtual ~AlarmVoice() = default;
    // Speaks without waiting. An empty text is not handed on.
    virtual void Say(const QString& text) = 0;
};

// The speech engine's voice, or silence when there is none.
class EngineAlarmVoice : public AlarmVoice {
public:
    explicit EngineAlarmVoice(SpeechVoice* voice) : m_voice(voice) {}
    void Say(const QString& text) override {
        if (m_voice && !text.isEmpty()) m_voice->SpeakAsync(text);
    }

private:
    SpeechVoice* m_voice;
};

}  // namespace sparvik
