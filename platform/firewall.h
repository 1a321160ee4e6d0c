#pragma once

#include <QString>

namespace velarc {

// Inbound rules of the operating system's firewall. Windows has a firewall
// tool to ask; this Linux build has none it may drive without root, so no
// command is run and the rule is reported as not added.
class Firewall
{
public:
    enum class RuleResult { AlreadyExists, Added, Failed };

    // Makes sure an inbound TCP rule named ruleName lets port in.
    static RuleResult ensureInboundTcpRule(const QString &ruleName, quint16 port);
};

} // namespace velarc
