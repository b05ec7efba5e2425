#include "ScriptResource.h"

#include <sstream>

void WriteScriptResource(const CTestServerFolder& folder, const std::string& resource, const tScriptLanguage& language,
    const std::string& script)
{
    folder.WriteFile("resources/" + resource + "/meta.xml", "<meta><script src='" + std::string(language.m_szFile)
            + "' type='server' language='" + language.m_szLanguage + "'/></meta>");
    folder.WriteFile("resources/" + resource + "/" + language.m_szFile, script);
}

std::unique_ptr<CTestClient> JoinTestServer(uint16_t port, const tTestClientOptions& options)
{
    auto pClient = std::make_unique<CTestClient>(options);
    if (!pClient->Connect("127.0.0.1", port)
        || !pClient->PumpUntil([&] { return pClient->IsJoinComplete() || pClient->IsDisconnected(); })
        || !pClient->IsJoinComplete())
        return nullptr;
    return pClient;
}

std::string PrintedAfter(const std::string& output, const std::string& prefix)
{
    std::istringstream lines(StripColours(output));
    std::string line;
    while (std::getline(lines, line))
    {
        size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        std::string rest = line.substr(at + prefix.size());
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
            rest.pop_back();
        return rest;
    }
    return {};
}
