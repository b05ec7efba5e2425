// "serverstatus": uptime, players, frame rate and frame-body times, and the resources that
// use the most script time, for the operator looking for what makes the server lag.
#pragma once

#include "ServerMetrics.h"
#include "Engine/OS.h"
#include "Scripting/CommandHandlers.h"

class CServerStatusCommand : public Corvane3D::CCommandHandler
{
public:
    explicit CServerStatusCommand(CServerMetrics& metrics) : m_Metrics(metrics) {}
    void Execute(const char*, const char*, Corvane3D::CBaseObject*) override
    {
        for (const std::string& line : m_Metrics.DescribeStatus(Corvane3D::OS::GetMilliseconds()))
            Reply(Corvane3D::LOGTYPE_INFO, "%s", line.c_str());
    }

private:
    CServerMetrics& m_Metrics;
};
