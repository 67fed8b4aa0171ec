/* swarmtest.h: what the tests against the loopback swarm of swarm.sh share: its
   ports, its CA trusted as an administrator would, and a free loopback port. Windows
   side; include after winsock2.h, windows.h and wincrypt.h. */
#ifndef TOLVANE_SWARMTEST_H
#define TOLVANE_SWARMTEST_H

#include <stdio.h>

#include <map>
#include <string>

#include "e2e.h"

/* The swarm's work folder: swarm.txt with its ports, certs with its CA. */
static const std::wstring SWARM = std::wstring(TESTS_WORK) + L"\\swarm";

/* The swarm's named ports from swarm.txt; empty when the swarm is not up. */
inline std::map<std::string, int> swarm_ports(void)
{
    std::map<std::string, int> ports;
    FILE *f = _wfopen((SWARM + L"\\swarm.txt").c_str(), L"r");
    if (!f) return ports;
    char key[64];
    int value;
    while (fscanf(f, "%63s %d", key, &value) == 2) ports[key] = value;
    fclose(f);
    return ports;
}

/* The swarm's CA into the local machine's Root store; false when it could not be. */
inline bool trust_ca(void)
{
    std::string der = file_read(SWARM + L"\\certs\\ca.der");
    if (der.empty()) return false;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return false;
    BOOL ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, (const BYTE *)der.data(), (DWORD)der.size(),
                                               CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    CertCloseStore(store, 0);
    return ok != 0;
}

/* A loopback port nobody listens on at this moment. */
inline int free_port(void)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr *)&a, sizeof a);
    int len = sizeof a;
    getsockname(s, (sockaddr *)&a, &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

#endif
