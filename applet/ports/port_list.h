#pragma once
// CVspPortList: the applets' model of the installed virtual ports (one node per "*VSP" device
// of the Ports class, in device order) with the device operations that add and delete ports,
// and the rows of a list control that show them.
//
// On Windows NT 4.0 the outside port driver is told of new and deleted ports through its
// manager device; without it the list is read-only. User-interface thread only.

#include "applet/ports/port_config.h"
#include "applet/ports/port_devices.h"

#include <memory>
#include <vector>

struct PortNode {
    CString PortName;
    CString FriendlyName;
    SP_DEVINFO_DATA Device{sizeof(SP_DEVINFO_DATA)};
    WORD LocalDataPort = 0;
    DWORD LastError = kUnreadablePortStatus;
};

// The images of the port list's rows.
constexpr int kImagePort = 0;
constexpr int kImageFailedPort = 1;
constexpr int kImageStandardPort = 2;

// A new image list of the three port images (bitmap 1003, magenta masked); the caller destroys
// it.
HIMAGELIST CreatePortImageList();

class CVspPortList {
public:
    // On Windows NT 4.0 opens the manager device (message 127 when it is missing); then
    // enumerates the ports.
    CVspPortList();
    ~CVspPortList();
    CVspPortList(const CVspPortList&) = delete;
    CVspPortList& operator=(const CVspPortList&) = delete;

    BOOL EnumeratePorts();
    void InsertListItem(CListCtrl* list, PortNode* node);
    BOOL RefreshListCtrl(CListCtrl* list);
    // Adds a port with the given settings, or asks for them (the new port's property pages).
    // The caller refreshes the list.
    BOOL AddPort(CWnd* parent, CPortConfig* config);
    BOOL DeletePort(CWnd* parent, PortNode* node);

    BOOL IsReadOnly() const;
    // The rows' images, kept as long as the list.
    HIMAGELIST GetImageList() const { return m_images; }
    HDEVINFO GetDeviceSet() const { return m_set; }
    const std::vector<std::unique_ptr<PortNode>>& GetNodes() const { return m_nodes; }
    PortNode* FindNode(LPCSTR portName) const;

private:
    std::vector<std::unique_ptr<PortNode>> m_nodes;
    HIMAGELIST m_images = CreatePortImageList();
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    HANDLE m_managerDevice = INVALID_HANDLE_VALUE;
    bool m_refreshing = false;
};
