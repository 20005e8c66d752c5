// Running out of memory in the broker is a result, never an exception: each
// operation below runs once with each of its allocations failing in turn.
// It must answer failure or a whole result, leave nothing half made or half
// registered, and (under the leak checker) leak nothing.
#include "broker_once.h"
#include "cdr_test_streams.h"
#include "cindral/generic.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/object_record.h"
#include "cindral/transport.h"
#include "cindral/vek_orb.h"
#include "failing_allocation.h"
#include "giop/client.h"
#include "iiop/connection_table.h"
#include "iiop/server.h"
#include "iiop/transport.h"
#include "iop/ior.h"
#include "iop/profile.h"
#include "loopback_port.h"
#include "played_connection.h"
#include "recursive_type.h"
#include "sim/ior.h"
#include "usb/connection_table.h"
#include "usb/server.h"
#include "zotl/hash_table.h"
#include "zotl/list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

_Cindral_String text(const char* chars) { return _Cindral_String(chars); }

// struct Rec { long m0; string m1; sequence<string> m2; }
_Cindral_TypeRef record_type() {
  // Names and types are paired by index. The sequence has to stay at index 2, where the tests
  // below fetch it with member_reference(2).
  std::vector<_Cindral_String> names{text("m0"), text("m1"), text("m2")};
  std::vector<_Cindral_TypeRef> types{_Cindral_TypeRef::simple(tk_long), _Cindral_String::_type(),
                                      _Cindral_TypeRef(new _Cindral_IDL_SequenceType(_Cindral_String::_type(), 0, 1))};
  return _Cindral_TypeRef(
      new _Cindral_IDL_StructType(text("IDL:Rec:1.0"), text("Rec"), std::move(names), std::move(types), 1));
}

// The caller owns the value and ends it with release_value(); letting the holder go out of scope
// is not relied on here.
_Cindral_ValueHolder make(const _Cindral_TypeRef& type) {
  return _VEK_Mapping::instance().make_representation(type, 0, nullptr).create_value();
}

// Serves as a deep comparison: two values count as the same when they marshal to the same octets.
Bytes written(_Cindral_TxType& value) {
  CollectingOutStream out(16);
  EXPECT_TRUE(out.put_object(value));
  return out.all();
}

// Only its address and its registration matter to the test; bind() just fills in the interface
// with an empty profile.
class NamedTransport : public _Cindral_Transport_Info {
 public:
  _IOP_Profile bind(_Cindral_ObjectRecord*, _Cindral_CallInfo*) override { return {}; }
  _Cindral_String name() const override { return _Cindral_String("OutOfMemoryIOP"); }
};

// Makes no profiles, since the test only registers it and looks it up again by address.
class NullFactory : public _IOP_ProfileFactory {
 public:
  _IOP_ProfileBase* create(uint32_t, const _IOP_OctetSeq&) override { return nullptr; }
};

// Compares addresses and not names, so another transport of the same name would not count. `found`
// keeps a match while the remaining transports are visited.
bool registered(const _Cindral_Transport_Info* info) {
  bool found = false;
  for_each_transport([&](_Cindral_Transport_Info& each) {
    found = found || &each == info;
    return true;
  });
  return found;
}

using Row = test_support::OutOfMemoryRow;
using test_support::RunWithEachAllocationFailing;

// A row holds a name, the operation, a check that is told whether the operation succeeded, and
// sometimes a step that prepares each run. As the operation is repeated for each allocation it
// makes, the check must also put shared state back, or the next run would start from the leftovers
// of the last.
TEST(OutOfMemory, TypesAndValues) {
  Recursive one, two;
  const _Cindral_TypeRef record = record_type();
  Bytes recursive_wire;
  {
    CollectingOutStream out(16);
    // put_object needs an object it may modify, and dereferencing the temporary pointer gives one
    // that lives until the statement ends.
    ASSERT_TRUE(out.put_object(*std::make_unique<_Cindral_TypeRef>(one.ref())));
    recursive_wire = out.all();
  }
  _Cindral_ValueHolder value = make(record);
  // `generic` and `items` point into `value`, which is why `value` is released only after the last
  // row has run.
  auto* generic = static_cast<_Cindral_GenericStruct*>(value.cast(_Cindral_GenericStruct::class_id()));
  ASSERT_NE(generic, nullptr);
  auto* items = static_cast<_Cindral_GenericSequence*>(
      generic->member_reference(2).cast(_Cindral_GenericSequence::class_id()));
  ASSERT_NE(items, nullptr);
  // Two elements are the starting length that the growing row returns to. It is set before the
  // octets below are taken, so the clone is compared with a sequence that is not empty.
  ASSERT_TRUE(items->set_length(2));
  const Bytes value_wire = written(*generic);
  const _Cindral_String left("join"), right("ed");
  // The streams are optional so that a row can build a new one for each run; a write or read that
  // failed halfway leaves its stream in the middle of a type code.
  std::optional<CollectingOutStream> out;
  std::optional<TrickleInStream> in;
  _Cindral_TypeRef type_read;
  _Cindral_ValueHolder copy;

  const Row rows[] = {
      {"comparing recursive types", [&] { return _Cindral_TypeRef::equal(one.ref(), two.ref()); }, {}},
      {"flattening a joined string",
       [&] {
         const _Cindral_String joined = left + right;
         // The joined text may need memory only when its characters are asked for, so null is an
         // accepted failure here, but a cut-off text is not.
         const char* chars = joined.c_str();
         return chars != nullptr && std::strcmp(chars, "joined") == 0;
       },
       {}},
      {"writing a type code",
       [&] {
         _Cindral_TypeRef type = one.ref();
         return out->put_object(type);
       },
       [&](bool ok) {
         if (ok) {
           // Octets are compared only after a success. A failed write may have left some behind,
           // and the next run replaces the stream.
           EXPECT_EQ(out->all(), recursive_wire);
         }
       },
       [&] { out.emplace(1024); }},
      {"reading a type code",
       [&] { return in->get_object(type_read); },
       [&](bool ok) {
         // Works in both directions: a successful read must give the whole type, and a failed one
         // must not leave something that passes for it.
         EXPECT_EQ(_Cindral_TypeRef::equal(type_read, one.ref()), ok);
         // Cleared after the comparison, so that a failed read in the next run cannot be mistaken
         // for this run's result.
         type_read = _Cindral_TypeRef();
       },
       [&] { in.emplace(recursive_wire, true); }},
      {"building a struct type from member pointers",
       [&] {
         static const _Cindral_String names[] = {text("a"), text("b")};
         static const _Cindral_TypeRef* const types[] = {&_Cindral_TypeRef::simple(tk_long), &record};
         // The non-throwing new gives null when memory runs out; the reference is then empty, the
         // cast below gives null and the run counts as a failure.
         const _Cindral_TypeRef made(
             new (std::nothrow) _Cindral_IDL_StructType(text("IDL:P:1.0"), text("P"), 2, names, types, 1));
         const auto* type = cindral_type_cast<_Cindral_IDL_StructType>(made);
         return type != nullptr && type->member_count() == 2 && type->member_type(1).type_object() == record.type_object();
       },
       {}},
      {"making a generic struct",
       [&] {
         _Cindral_ValueHolder made = make(record);
         auto* rec = static_cast<_Cindral_GenericStruct*>(made.cast(_Cindral_GenericStruct::class_id()));
         // Worked out before the release, because `rec` points into `made`. The struct counts as
         // made only if its last member, the sequence, is there too.
         const bool ok = rec != nullptr && !rec->member_reference(2).is_empty();
         // Reached after a failure as well, so whatever was built is let go on both paths.
         made.release_value();
         return ok;
       },
       {}},
      {"cloning a generic struct",
       [&] {
         copy = generic->clone();
         return !copy.is_empty();
       },
       [&](bool ok) {
         if (ok) {
           auto* rec = static_cast<_Cindral_GenericStruct*>(copy.cast(_Cindral_GenericStruct::class_id()));
           ASSERT_NE(rec, nullptr);
           EXPECT_EQ(written(*rec), value_wire) << "a clone is whole";
         }
         // `copy` outlives the run so that it can be inspected here, and therefore has to be
         // released here, whether or not it was filled.
         copy.release_value();
       }},
      {"growing a generic sequence",
       [&] { return items->set_length(6); },
       [&](bool ok) {
         EXPECT_EQ(items->length(), ok ? 6u : 2u) << "a failed growth changes nothing";
         // Brings a successful growth back from 6 to 2; after a failure the length is 2 already.
         // Every run thus has the same growth to make.
         ASSERT_TRUE(items->set_length(2));
       }},
  };
  for (const Row& row : rows) RunWithEachAllocationFailing(row);
  value.release_value();
}

// Making the entry of `key` in its connection table: a new entry, or none
// left behind.
template <class Entry, class Key>
Row EntryRow(const char* name, const Key& key, typename Entry::Ref& made) {
  // Read once, when the row is built and no run has happened yet. Each check compares with this
  // number, so an entry left behind by any run shows up as a surplus.
  const size_t before = Entry::table_size();
  // The row keeps references to `key` and `made`, so both must outlive it.
  return Row{name,
             [&key, &made] {
               made = Entry::find_or_make(key);
               return !made.is_null();
             },
             [&made, before](bool ok) {
               EXPECT_EQ(Entry::table_size(), before + (ok ? 1 : 0));
               // Gives up the entry only after the size check, which needs it still in the table.
               // The next run then has to make the entry again and cannot simply find it.
               made.reset();
             }};
}

TEST(OutOfMemory, ReferencesProfilesAndTransports) {
  const uint8_t body_a[] = {1, 2, 3}, body_b[] = {4, 5};
  _IOP_ProfileList profiles;
  const _IOP_Profile a = make_profile(0x4F0A, _IOP_OctetSeq(3, body_a));
  const _IOP_Profile b = make_profile(0x4F0B, _IOP_OctetSeq(2, body_b));
  profiles.push_back(a);
  profiles.push_back(b);
  _Cindral_String ior;
  {
    _Cindral_ObjectRecord* record = find_or_create_object_record(text("IDL:Oom:1.0"), profiles);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(ior_to_string(record, _Cindral_TypeRef(), &ior));
    // Let go before the rows run; otherwise the first row would find this record instead of making
    // one, and the counts below would not come back to 0.
    record->release();
  }
  // Nothing is left in the profiles' record lists once the records are let go.
  const auto unregistered = [&] {
    EXPECT_EQ(a->records().count(), 0);
    EXPECT_EQ(b->records().count(), 0);
  };
  _Cindral_ObjectRecord* record = nullptr;
  NullFactory factory;
  NamedTransport transport;
  const uint8_t unknown[] = {9, 9, 9, 9};
  const _IOP_OctetSeq unknown_body(4, unknown);
  const _Cindral_String id("IDL:Oom:1.0");
  const IIOP::ListenPoint peer{_Cindral_String("192.0.2.7"), 9500};
  IIOP::ConnectionEntry::Ref entry;
  // A device of its own, with triples to copy into its entry.
  const UsbIOP::UsbKey device{{text("oom"), text("oom"), text("oom")}, {UsbIOP::kScannerInterface}};
  UsbIOP::UsbConnectionEntry::Ref usb_entry;

  const Row rows[] = {
      {"making an object record",
       [&] {
         record = find_or_create_object_record(id, profiles);
         return record != nullptr;
       },
       [&](bool ok) {
         if (ok) {
           EXPECT_EQ(a->records().count(), 1);
           EXPECT_EQ(b->records().count(), 1);
           // The counts of 1 are checked while the record is still held. It must be released
           // before unregistered() looks for empty lists.
           record->release();
         } else {
           EXPECT_EQ(record, nullptr);
         }
         record = nullptr;
         unregistered();
       }},
      {"reading an IOR",
       [&] { return object_record_from_string(ior, &record) && record != nullptr; },
       [&](bool ok) {
         if (ok) record->release();
         // The operation counts a non-null pointer as part of its success, so a stale one must not
         // stay for the next run.
         record = nullptr;
         unregistered();
       }},
      {"making a profile of an unregistered tag",
       [&] { return !make_profile(0x4F0C, unknown_body).is_null(); },
       {}},
      {"registering a profile factory",
       [&] { return register_profile_factory(0x4F0D, &factory); },
       [&](bool ok) {
         EXPECT_EQ(find_profile_factory(0x4F0D), ok ? &factory : nullptr);
         // Done after failures too, so the tag has no factory when the next run registers it.
         unregister_profile_factory(0x4F0D, &factory);
       }},
      EntryRow<IIOP::ConnectionEntry>("making a TCP connection table entry", peer, entry),
      EntryRow<UsbIOP::UsbConnectionEntry>("making a USB connection table entry", device, usb_entry),
      {"registering a transport",
       [&] { return register_transport(&transport); },
       [&](bool ok) {
         EXPECT_EQ(registered(&transport), ok);
         unregister_transport(&transport);
       }},
  };
  for (const Row& row : rows) RunWithEachAllocationFailing(row);
}

// The TCP transport's list of connections, swept as it connects and read as
// its server makes profiles: out of memory there is a null client or a
// profile left out, never an exception.
TEST(OutOfMemory, TcpConnectionList) {
  uint16_t port = 0;
  // Nothing here accepts the connections; the system completes them through the listen queue,
  // which is enough for connect to succeed.
  const int listener = ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, SOMAXCONN), 0);  // takes in every connect of the rows
  IIOP_Transport::Info transport;
  IIOP_Transport::Server server(transport);
  // Port 0 lets the system pick a free port.
  ASSERT_TRUE(server.set_address("127.0.0.1:0"));
  const _Cindral_String loopback("127.0.0.1");
  // A connection that no client uses any more: the next connect sweeps it.
  const auto leave_one_idle = [&] {
    GIOP_Transport::Client* idle = transport.connect(loopback, port);
    ASSERT_NE(idle, nullptr);
    idle->release();
  };
  GIOP_Transport::Client* client = nullptr;
  _IOP_ProfileList profiles;

  const Row rows[] = {
      {"connecting, with an idle connection to sweep",
       [&] {
         client = transport.connect(loopback, port);
         return client != nullptr;
       },
       [&](bool) {
         // The pointer says by itself whether there is a client to release, so the result passed
         // in is not needed.
         if (client != nullptr) client->release();
         client = nullptr;
       },
       leave_one_idle},
      {"making the server's profiles, with a connection to list",
       [&] {
         server.make_profiles(text("A"), text("B"), profiles);
         // Only both profiles together count as success. A shorter list is an allowed outcome when
         // memory runs out, and is treated as a failed run.
         return profiles.count() == 2;
       },
       [&](bool) {
         // Emptied whatever was added, so that the next run counts from zero.
         while (profiles.pop_front()) {}
       },
       leave_one_idle},
  };
  for (const Row& row : rows) RunWithEachAllocationFailing(row);
  close(listener);
}

TEST(OutOfMemory, UsbServerDevices) {
  const UsbIOP::Identity identity{text("oom"), text("oom"), text("server")};
  UsbIOP::DeviceAddress address;
  address.identity = identity;
  address.triple = UsbIOP::kScannerInterface;
  // Built anew before each run: emplace destroys the old server first, so a device added by an
  // earlier run is not still being served.
  std::optional<UsbIOP_Transport::Server> server;
  const Row rows[] = {
      {"serving a device by its address", [&] { return server->add_device(address); }, {},
       [&] { server.emplace(identity); }},
  };
  for (const Row& row : rows) RunWithEachAllocationFailing(row);
}

TEST(OutOfMemory, Containers) {
  ZOTL_ListNC<std::string> list;
  ZOTL_ListNC<std::string> other;
  ASSERT_TRUE(other.push_back("x"));
  ASSERT_TRUE(other.push_back("y"));
  // The comparison function gives 0 for equal keys, in the manner of strcmp.
  ZOTL_HashTableNC<uint32_t, std::string> table(
      101, [](const uint32_t& key) { return key; }, [](const uint32_t& a, const uint32_t& b) { return a == b ? 0 : 1; });
  // Copying it into a container needs memory of its own, so failures strike the copy of the
  // element as well as the container's own storage.
  const std::string long_text(100, 'z');  // never stored in place

  const Row rows[] = {
      {"push_back", [&] { return list.push_back(long_text); },
       [&](bool ok) {
         EXPECT_EQ(list.count(), ok ? 1 : 0);
         list.pop_back();
       }},
      {"push_front", [&] { return list.push_front(long_text); },
       [&](bool ok) {
         EXPECT_EQ(list.count(), ok ? 1 : 0);
         list.pop_front();
       }},
      {"append_all", [&] { return list.append_all(other); },
       [&](bool ok) {
         // If the second element cannot be added, the first must come out again: the count may be
         // 0 or 2, but not 1.
         EXPECT_EQ(list.count(), ok ? 2 : 0) << "all or nothing";
         while (list.pop_front()) {}
       }},
      {"prepend_all", [&] { return list.prepend_all(other); },
       [&](bool ok) {
         EXPECT_EQ(list.count(), ok ? 2 : 0) << "all or nothing";
         while (list.pop_front()) {}
       }},
      {"hash table insert", [&] { return table.insert(5, long_text); },
       [&](bool ok) {
         EXPECT_EQ(table.find(5), ok);
         table.remove(5);
       }},
      {"hash table set", [&] { return table.set(106, long_text); },
       [&](bool ok) {
         // The key is not in the table at the start of a run, so set() has to insert it; after a
         // failure it must not be found.
         EXPECT_EQ(table.find(106), ok);
         table.remove(106);
       }},
  };
  for (const Row& row : rows) RunWithEachAllocationFailing(row);
}

// A call that runs out of memory anywhere in its course enters the
// connection's table whole or not at all and leaves nothing in it, even
// while another thread reads the connection and hands out the Replies it
// finds there.
TEST(OutOfMemory, TwoWayCalls) {
  StartBrokerOnce();
  const std::string ior = sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", 9, "peer", "Device"));
  _VEK_Environment made;
  // The target only supplies the reference that the call is addressed to. The Requests themselves
  // travel over the PlayedConnection.
  const _VEK_Object target = _VEK_ORB::string_to_object(ior.c_str(), int32_t(ior.size()), &made);
  ASSERT_FALSE(target.is_null());

  PlayedConnection* connection = nullptr;
  GIOP_Transport::Client* client = nullptr;
  // Optional so that each run gets a new call; the answer and the exception of an earlier run
  // would otherwise still be in it.
  std::optional<IsACall> call;
  std::optional<IsACall> other;  // the second thread's
  std::thread other_thread;
  // A fresh connection for each run: a failed call may close it.
  const auto open = [&](bool with_reader) {
    // The connection replies by itself once this many Requests are written: one for a lone call,
    // two when the other thread has a call of its own.
    connection = new PlayedConnection(with_reader ? 2 : 1);
    client = new GIOP_Transport::Client(connection);
    call.emplace(target);
    if (!with_reader) return;
    other.emplace(target);
    other_thread = std::thread([&] { client->invoke(other->body); });
    // Waits until the other thread is the reader. Without this the call under test could start
    // first and read its own Reply, and the handing over between threads would not be exercised.
    ASSERT_TRUE(connection->await_reader());
  };
  const auto settle = [&](bool ok) {
    // Has to come before the join. If the call under test failed before it wrote its Request, only
    // one of the two expected has arrived, the connection has not replied, and the other thread is
    // still waiting.
    connection->answer_all();
    if (other_thread.joinable()) other_thread.join();
    if (ok) {
      EXPECT_EQ(call->answer, 1);
    }
    if (other) {
      EXPECT_TRUE(other->answer == 1 || other->env.has_exception()) << "the other call ends, one way or the other";
    }
    // Asked while the client still keeps the connection alive, and after the join, when no call is
    // in progress that could rightly have an entry.
    for (uint32_t id : connection->ids()) EXPECT_EQ(connection->claim(id), nullptr) << "request " << id << " left behind";
    other.reset();
    call.reset();
    client->release();  // and with it the connection
  };
  // Uses the current client and call through references, since open() replaces both before each
  // run.
  const auto invoke = [&] { return client->invoke(call->body); };

  const Row rows[] = {
      {"a two-way call alone on its connection", invoke, settle, [&] { open(false); }},
      {"a two-way call while another thread reads its connection", invoke, settle, [&] { open(true); }},
  };
  for (const Row& row : rows) RunWithEachAllocationFailing(row);
}

}  // namespace
