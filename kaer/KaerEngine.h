#pragma once

#include "kaer/IocpEngine.h"

#include <atomic>

namespace kaer
{

class CConnectionManager;

/// The engine with the Kaer protocol's framing and hand-off. Every message goes to the connection manager that is
/// set; the manager clears itself and syncs with the worker before it goes away.
class CKaerEngine final : public CIocpEngine
{
public:
    void SetManager(CConnectionManager* manager) { m_manager = manager; }

protected:
    void OnReceiveComplete(IocpIoContext& context) override;
    void OnConnectionClosed(ConnectionKind kind, int32_t deviceIndex) override;

private:
    void DispatchTcpMessage(IocpIoContext& context, ByteSpan message);

    std::atomic<CConnectionManager*> m_manager{nullptr};
};

} // namespace kaer
