#pragma once
// A connection string as it may be printed: the credentials are dropped.
// Header-only so that tests can check it without the tool.
#include <string>

namespace VapixcamCli {

// "http://root:pass@127.0.0.1:8080/" -> "http://127.0.0.1:8080/". Everything
// between "://" (or the start) and the last '@' is removed, so a password
// that itself holds a raw '@', ':' or '/' never survives; a string with no
// '@' is returned unchanged.
inline std::string displayAddress(const std::string& connectionString)
{
    const std::string::size_type at = connectionString.rfind('@');
    if (at == std::string::npos)
        return connectionString;
    const std::string::size_type schemeEnd = connectionString.find("://");
    const std::string::size_type authorityStart =
        (schemeEnd != std::string::npos && schemeEnd < at) ? schemeEnd + 3 : 0;
    return connectionString.substr(0, authorityStart) + connectionString.substr(at + 1);
}

} // namespace VapixcamCli
