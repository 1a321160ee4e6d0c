/*
 * Answers Failed for any rule name and port, changing nothing.
 */
#include "platform/firewall.h"

namespace velarc {

Firewall::RuleResult Firewall::ensureInboundTcpRule(const QString &ruleName, quint16 port)
{
    Q_UNUSED(ruleName);
    Q_UNUSED(port);
    return RuleResult::Failed;
}

} // namespace velarc
