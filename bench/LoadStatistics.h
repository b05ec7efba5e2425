// Small helpers shared by the load programs: percentiles, process CPU time, a free port.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

inline double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// User plus system CPU seconds from a /proc stat file (of a process or of one of its threads).
inline double StatCpuSeconds(const std::string& path)
{
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0.0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(close + 2))
    {
        if (c == ' ')
        {
            fields.push_back(field);
            field.clear();
        }
        else
            field += c;
    }
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13)
        return 0.0;
    double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double ProcessCpuSeconds(pid_t pid)
{
    return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

// A thread of the process by its name (comm), or -1.
inline pid_t FindThread(pid_t pid, const std::string& name)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return -1;
}

inline double ThreadCpuSeconds(pid_t pid, pid_t tid)
{
    return tid < 0 ? 0.0 : StatCpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

// The one-minute load average: the machine is shared, so every figure carries it.
inline double LoadAverage()
{
    std::ifstream load("/proc/loadavg");
    double value = 0.0;
    load >> value;
    return value;
}

// A TCP port on loopback that nothing listens on right now.
inline uint16_t FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}
