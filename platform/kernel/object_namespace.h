#pragma once
// The object namespace: directories (\Device, \Driver, \??), named objects and symbolic
// links. \DosDevices is a link to \??; lookups follow links; a name that exists already is a
// collision.

namespace vsp {

class ObjectNamespace {
public:
    ObjectNamespace();
    ObjectNamespace(const ObjectNamespace&) = delete;
    ObjectNamespace& operator=(const ObjectNamespace&) = delete;
};

} // namespace vsp
