#include "kaer/KaerEngine.h"

#include "kaer/ConnectionManager.h"
#include "kaer/Protocol.h"

namespace kaer
{

void CKaerEngine::OnReceiveComplete(IocpIoContext& context)
{
    if (context.total == static_cast<int32_t>(kCommandHeaderSize))
    {
        const std::optional<uint32_t> length = CheckCommandHeader({context.data, kCommandHeaderSize});
        if (!length)
        {
            AbortFromWorker(context);
            return;
        }
        if (*length > kCommandHeaderSize)
        {
            PostReceiveAt(context, *length - kCommandHeaderSize, kCommandHeaderSize);
            return;
        }
    }
    DispatchTcpMessage(context, {context.data, static_cast<size_t>(context.total)});
    PostReceiveAt(context, kCommandHeaderSize, 0);
}

void CKaerEngine::DispatchTcpMessage(IocpIoContext& context, ByteSpan message)
{
    CConnectionManager* manager = m_manager;
    if (!manager)
        return;
    const uint8_t code = CommandOf(message);
    if (context.kind == ConnectionKind::Command)
    {
        const int32_t expected = context.expected;
        if (expected != kNoExpectedCommand && expected == code)
        {
            if (manager->StoreReply(context.deviceIndex, message) && context.waiter)
            {
                context.expected = kNoExpectedCommand;
                context.waiter->Set();
            }
            return;
        }
        if (code != command::kIgnored)
            manager->OnDeviceMessage(context.deviceIndex * 100, message);
        return;
    }
    if (context.kind == ConnectionKind::Media && (code == command::kMediaFirst || code == command::kMediaSecond))
    {
        manager->OnMediaMessage(context.deviceIndex, message);
    }
}

void CKaerEngine::OnConnectionClosed(ConnectionKind kind, int32_t deviceIndex)
{
    if (CConnectionManager* manager = m_manager; manager && kind == ConnectionKind::Command)
        manager->OnCommandConnectionClosed(deviceIndex);
}

} // namespace kaer
