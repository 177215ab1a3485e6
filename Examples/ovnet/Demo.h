//===- Examples/ovnet/Demo.h - The steps of "ovnet demo" ------------------===//
//
// Each step is defined beside the commands of its subject and raises (any
// std::exception) when it fails; Demo.cpp lists them in the order the demo
// runs them.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace ovnet {

/// Demo step "module shutdown and start-up order".
void ShowUnitOrder();
/// Demo step "stack usage references".
void ShowStackLifetime();
/// Demo step "a socket error translated and raised".
void ShowSocketError();
/// Demo step "IP address text and header splitting".
void DemoAddresses();
/// Demo step "Text encodings".
void DemoEncodings();
/// Demo step "components: status texts and nested progress".
void DemoComponents();
/// Demo step "stack: localhost in both families".
void DemoResolve();
/// Demo step "stack: the machine's local addresses".
void DemoLocalAddresses();
/// Demo step "stack: a TCP echo through GStack".
void DemoEcho();
/// Demo step "stack: a datagram with its destination and hop limit".
void DemoDatagram();
/// Demo step "stack: a wait on a socket set".
void DemoSocketSet();
/// Demo step "stack: a file served with GServeFileProc".
void DemoServeFile();
/// Demo step "Windows Sockets entry points: TCP round trip on loopback".
void DemoWinsock();
/// Demo step "host names: IDN forms and address info on both paths".
void DemoNames();

} // namespace ovnet
