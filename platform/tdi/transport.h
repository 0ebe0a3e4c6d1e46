#pragma once
// The machine's TCP/IP transport: the driver "\Driver\Tcpip" with the devices \Device\Tcp,
// \Device\Udp and \Device\Ip, backed by real sockets of the network layer (platform/net, under
// the machine's network policy), the network thread that delivers indications, and the
// binding notifications. The machine creates it at boot after the I/O manager, reports the
// provider ready once the root devices' drivers are loaded, stops its network thread before
// the I/O manager shuts down and deletes it last.
//
// What a file on a transport device is depends on the extended attribute of its create:
// "TransportAddress" opens a transport address (a bound UDP or TCP port), "ConnectionContext"
// a TCP connection endpoint, none a control channel. Requests that the network policy refuses
// complete with STATUS_HOST_UNREACHABLE and nothing leaves the machine.

#include "platform/tdi/bindings.h"
#include "platform/tdi/network_thread.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace vsp::net {
class Policy;
}

namespace vsp::tdi {

enum class Protocol { Tcp, Udp, Ip };

class TdiObject;

class Transport {
public:
    // Starts the transport under the machine's network policy and makes it current.
    explicit Transport(net::Policy& policy);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Ends the network thread: no indication or timer runs afterwards.
    void Stop();
    void ReportProviderReady() { m_bindings.ReportProviderReady(); }

    Bindings& GetBindings() { return m_bindings; }
    NetworkThread& Network() { return *m_network; }
    net::Policy& Policy() { return m_policy; }

    // The running machine's transport, or null.
    static Transport* Current();
    // The running machine's transport; a kernel assertion when none runs.
    static Transport& Get();

    // The transport object behind a file of one of its devices; null for any other file.
    std::shared_ptr<TdiObject> Find(FILE_OBJECT* file);

    // Ports of open transport addresses. False when the port is taken already.
    bool ReservePort(Protocol protocol, USHORT port);
    void ReleasePort(Protocol protocol, USHORT port);

private:
    struct DeviceContext {
        Transport* transport;
        Protocol protocol;
    };
    static NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp);
    NTSTATUS Create(Protocol protocol, IRP* irp, IO_STACK_LOCATION* stack);
    DEVICE_OBJECT* CreateTransportDevice(const char16_t* name, Protocol protocol);

    net::Policy& m_policy;
    Bindings m_bindings;
    std::unique_ptr<NetworkThread> m_network;
    DRIVER_OBJECT* m_driver = nullptr;
    std::vector<DEVICE_OBJECT*> m_devices;

    // The objects behind the files, spread over shards by the file's address: every request
    // looks its file up, and the requests of different ports then rarely meet on one lock.
    // A shard's lock is taken by the dispatch paths of any thread and by the network thread,
    // never held while a request is completed or an object is cleaned up, and never two at a
    // time.
    struct alignas(64) ObjectShard {
        std::mutex lock;
        std::unordered_map<FILE_OBJECT*, std::shared_ptr<TdiObject>> objects;
    };
    static constexpr std::size_t kObjectShards = 32;
    ObjectShard& ShardOf(const FILE_OBJECT* file);
    std::array<ObjectShard, kObjectShards> m_objectShards;

    // Guards the port set, as the shards' locks do their maps.
    std::mutex m_lock;
    std::set<std::pair<Protocol, USHORT>> m_ports;
};

} // namespace vsp::tdi
