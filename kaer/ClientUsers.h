#pragma once

namespace kaer
{

/// One live object of a Kaer plug-in. The Kaer driver and decoder builds count their objects together, in one count
/// per process: the first object of either kind starts the client (AVC_Initialize), and only the last object of
/// both kinds ends it (AVC_UnInitialize), so that destroying the last decoder leaves a driver streaming.
class ClientUser
{
public:
    ClientUser();
    ~ClientUser();
    ClientUser(const ClientUser&) = delete;
    ClientUser& operator=(const ClientUser&) = delete;
};

} // namespace kaer
