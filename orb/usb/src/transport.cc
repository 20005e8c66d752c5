#include "usb/transport.h"

#include "cindral/object_record.h"
#include "giop/client.h"
#include "usb/connection.h"
#include "usb/device_layer.h"
#include "usb/profile.h"
#include "usb/server.h"

#include <new>

namespace UsbIOP_Transport {

namespace {

template <class Profile>
Profile* as(const _IOP_Profile& profile) {
  return profile.is_null() ? nullptr : static_cast<Profile*>(profile->cast(Profile::class_id()));
}

// Binds the first profile of the kind, in order, whose entry holds a client
// or that `open` gives one; the client is kept in the profile's entry.
template <class Profile, class Open>
_IOP_Profile bind_first(_Cindral_ObjectRecord* record, Open open) {
  for (_IOP_ProfileIter at = record->profile_iter(Profile::kTag);; at.next()) {
    _IOP_Profile profile;
    if (!at.current(&profile)) return {};
    Profile* usb = as<Profile>(profile);
    if (usb == nullptr) continue;
    // A closed client is kept too: its calls fail, and none connects anew.
    if (!usb->client().is_null()) return profile;
    std::lock_guard<std::mutex> binding(usb->entry().bind_mutex());
    if (!usb->client().is_null()) return profile;  // bound by another thread meanwhile
    GIOP_Transport::Client* client = open(*usb);
    if (client == nullptr) continue;
    usb->entry().set_client(_Cindral_ClientRef::adopt(client));
    return profile;
  }
}

}  // namespace

Info::Info() : identity_{_Cindral_String("host"), _Cindral_String("host"), _Cindral_String("host")} {
  usb_reset_device_tables();
}

Info::~Info() = default;

// Made each time: the transport is unregistered at unload, when statics may be gone.
_Cindral_String Info::name() const { return _Cindral_String("USBIOP1.0"); }

_Cindral_Transport_RPC_Server* Info::server() {
  std::lock_guard<std::mutex> hold(server_mutex_);
  if (server_ == nullptr) server_.reset(new (std::nothrow) Server(identity_));
  return server_.get();
}

_IOP_Profile Info::bind(_Cindral_ObjectRecord* record, _Cindral_CallInfo*) {
  if (record == nullptr) return {};
  _IOP_Profile bound = bind_first<_Dot4IOP_Profile>(record, [this](const _Dot4IOP_Profile& dot4) {
    UsbIOP::DeviceAddress address;
    address.identity = dot4.identity();
    address.kind = UsbIOP::kDot4Channel;
    address.channel = dot4.channel();
    address.service = dot4.service();
    return connect(dot4.identity(), address);
  });
  if (!bound.is_null()) return bound;
  return bind_first<_UsbIOP_Profile>(record, [this](const _UsbIOP_Profile& usb) -> GIOP_Transport::Client* {
    for (const UsbIOP::ListeningPoint& triple : usb.triples()) {
      UsbIOP::DeviceAddress address;
      address.identity = usb.identity();
      address.triple = triple;
      if (GIOP_Transport::Client* client = connect(usb.identity(), address)) return client;
    }
    return nullptr;
  });
}

GIOP_Transport::Client* Info::connect(const UsbIOP::Identity&, const UsbIOP::DeviceAddress& address) {
  const int32_t handle = usb_device_open(address);
  if (handle == -1) return nullptr;
  ListeningPoint* connection = new (std::nothrow) ListeningPoint(handle, address);
  if (connection == nullptr) {
    usb_device_close(handle);
    return nullptr;
  }
  // The client takes the first reference on the connection.
  GIOP_Transport::Client* client = new (std::nothrow) GIOP_Transport::Client(connection);
  if (client == nullptr) delete connection;
  return client;
}

}  // namespace UsbIOP_Transport
