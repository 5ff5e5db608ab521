// A transport between the port transport and the SysEx link that copies
// SysEx in both directions into a traffic log.
#pragma once

#include "Fetch/TrafficLog.h"
#include "Fetch/Transport.h"

namespace Fetch
{
    class LoggingTransport : public Transport
    {
    public:
        // Takes over the wrapped transport's onSysEx; its onControlChange is
        // left to whoever installed it. Owns neither argument.
        LoggingTransport (Transport& wrapped, TrafficLog& log);
        ~LoggingTransport() override;

        // Logs the message, then sends it; a refusal is noted too.
        bool send (const std::vector<uint8_t>& message) override;

    private:
        Transport& wrapped;
        TrafficLog& log;
    };
}
