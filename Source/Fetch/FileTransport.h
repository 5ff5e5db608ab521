// A transport for replaying a dump file: it sends nothing, and the replay
// feeds the file's SysEx to whoever listens by calling onSysEx itself.
#pragma once

#include "Fetch/Transport.h"

namespace Fetch
{
    class FileTransport : public Transport
    {
    public:
        // Accepts and discards every message.
        bool send (const std::vector<uint8_t>&) override { return true; }
    };
}
