/*
 * Defines the fixed message texts that callers of SyncException put together into their messages,
 * and the exception's text form: the kind name, then the HTTP status in parentheses or the word
 * null when no status was given, then the message.
 */
#include "sync_client/sync_exception.h"

using namespace Qt::StringLiterals;

namespace tavrin {

const QString SyncException::TimeoutMessage = u"连接超时"_s;
const QString SyncException::NetworkErrorPrefix = u"网络错误："_s;
const QString SyncException::BadTokenMessage = u"token 不对"_s;
const QString SyncException::ServerErrorPrefix = u"服务端 "_s;
const QString SyncException::ServerErrorSeparator = u"："_s;
const QString SyncException::InsecureAddressMessage = u"服务器地址要用 https（本机或局域网的地址可以用 http）"_s;
const QString SyncException::UnsafeTokenMessage = u"token 里不能有换行"_s;
const QString SyncException::UnsafeDeviceIdMessage = u"设备 id 里不能有换行"_s;
const QString SyncException::PushMismatchPrefix = u"服务端没有收下全部变更：发出 "_s;
const QString SyncException::PushMismatchMiddle = u" 条，收下 "_s;
const QString SyncException::PushMismatchSuffix = u" 条"_s;
const QString SyncException::PullTooLargePrefix = u"服务端的拉取应答过大，已拒收：字节数 "_s;
const QString SyncException::PullTooManyPrefix = u"服务端一页发来的变更多于所要的条数，已拒收："_s;
const QString SyncException::PullTooManyMiddle = u" 条，最多 "_s;

// The status is optional, so the parentheses always appear and the text keeps one shape whether or
// not the server answered; a timeout or a refused address shows null where a status would be.
QString SyncException::toString() const {
    return kindName() + u'(' + (m_status ? QString::number(*m_status) : u"null"_s) + u"): "_s + message();
}

} // namespace tavrin
