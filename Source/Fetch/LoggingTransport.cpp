#include "Fetch/LoggingTransport.h"

namespace Fetch
{
    LoggingTransport::LoggingTransport (Transport& w, TrafficLog& l) : wrapped (w), log (l)
    {
        wrapped.onSysEx = [this] (const std::vector<uint8_t>& message) {
            log.add ('<', message);
            onSysEx (message);
        };
    }

    LoggingTransport::~LoggingTransport()
    {
        wrapped.onSysEx = nullptr;
        onSysEx = nullptr;
        onControlChange = nullptr;
    }

    bool LoggingTransport::send (const std::vector<uint8_t>& message)
    {
        log.add ('>', message);
        const bool accepted = wrapped.send (message);
        if (! accepted)
            log.note ("the port refused that message");
        return accepted;
    }
}
