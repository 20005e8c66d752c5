// The device client's small operations against the simulated scanner:
// reservation, the user-ready-to-scan state, the feeder's sensor, the
// transparency adapter's orientation, and a device whose records reach every
// converter.
#include "device_client_support.h"

#include "scan/constants.h"
#include "sim/device_variants.h"

#include <cstring>

namespace {

// Follows one reservation from start to end: taking it moves the user-ready state from idle to
// wait, a repeat is answered locally, others are refused, and giving it up returns the state to
// idle.
TEST_F(DeviceClientTest, ReserveOnceAndOnlyForTheHolder) {
  sim::Config config;
  config.device.exclusive_reservation = true;
  ASSERT_NO_FATAL_FAILURE(StartScanner(config));
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  ASSERT_EQ(client_->Reserve(), CINDRAL_SUCCESS);
  EXPECT_EQ(client_->ReservationId(), 1u);
  uint32_t state = 0;
  ASSERT_EQ(client_->GetUserReadyToScanState(&state), CINDRAL_SUCCESS);
  EXPECT_EQ(state, USER_READY_WAIT);  // idle became wait
  EXPECT_EQ(client_->Reserve(), CINDRAL_SUCCESS);
  EXPECT_EQ(Requests("Reserve"), 1u);  // the second sent nothing

  // Another client of the same scanner is refused and keeps no id. (It
  // shares the one connection to the device, so it is not disconnected.)
  {
    CindralScan other("\\name:127.0.0.1", T_IP);
    ASSERT_EQ(other.Connect(), CINDRAL_SUCCESS);
    EXPECT_EQ(other.Reserve(), CINDRAL_INVALID_STATE);
    EXPECT_EQ(other.ReservationId(), 0u);
  }

  // While reserved, the device takes only tickets that carry the reservation.
  SCANNER_PARAMETERS p{};
  // A letter page: 2550 / 300 = 8.5 inches by 3300 / 300 = 11 inches.
  p.dwWidth = 2550;
  p.dwLength = 3300;
  p.dwScanMode = 1;
  p.byBitsPerChannel = 8;
  p.wXResolution = p.wYResolution = 300;
  // Id 0 goes first, while the reservation is held, and must be refused; the same ticket with the
  // held id must then be accepted.
  for (uint32_t id : {0u, client_->ReservationId()}) {
    ScanSettings2 ticket;
    ASSERT_EQ(client_->ConvertJobTicket(ticket, p), CINDRAL_SUCCESS);
    // ConvertJobTicket has already put the client's own reservation id in, so it is overwritten
    // here to build the ticket without one.
    ticket.reservationId(id);
    JobTicket submitted = ticket;
    uint32_t job = 0;
    _VEK_Environment env;
    EXPECT_EQ(client_->Service().SubmitJob(submitted, &job, env), id == 0 ? SCAN_INVALID_STATE : SCAN_SUCCESS);
    // The device refuses a ticket through the call's result, not through an exception, so the
    // environment stays clear in both rounds.
    EXPECT_EQ(StatusFromException(env), CINDRAL_SUCCESS);
  }

  ASSERT_EQ(client_->Unreserve(), CINDRAL_SUCCESS);
  EXPECT_EQ(client_->ReservationId(), 0u);
  ASSERT_EQ(client_->GetUserReadyToScanState(&state), CINDRAL_SUCCESS);
  EXPECT_EQ(state, USER_READY_IDLE);
  // Compared with a count taken just before, so the check is only about what the second Unreserve
  // sends.
  const size_t before = Requests("Unreserve");
  EXPECT_EQ(client_->Unreserve(), CINDRAL_SUCCESS);  // nothing held: nothing sent
  EXPECT_EQ(Requests("Unreserve"), before);
}

// Reserve moves the state to wait only from idle. Writing wait over a start the user has already
// given would lose it.
TEST_F(DeviceClientTest, ReserveLeavesAStartedScannerAlone) {
  ASSERT_NO_FATAL_FAILURE(StartScanner());
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  ASSERT_EQ(client_->SetUserReadyToScanState(USER_READY_START), CINDRAL_SUCCESS);
  // Counted after the test's own set, so one more request could only come from Reserve.
  const size_t sets = Requests("_set_userReadyToScan");
  ASSERT_EQ(client_->Reserve(), CINDRAL_SUCCESS);
  EXPECT_EQ(Requests("_set_userReadyToScan"), sets);
  uint32_t state = 0;
  client_->GetUserReadyToScanState(&state);
  EXPECT_EQ(state, USER_READY_START);
}

// A failed read still writes the output: 99 becomes idle. The state alone therefore cannot tell an
// idle scanner from a failed call, and callers have to look at the status.
TEST_F(DeviceClientTest, FailedUserReadyReadIsIdle) {
  sim::Config config;
  config.faults = {{"_get_userReadyToScan", 0, sim::fault::SystemException{"IDL:CORBA/CommunicationFailure:1.0"}}};
  ASSERT_NO_FATAL_FAILURE(StartScanner(config));
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  uint32_t state = 99;
  EXPECT_EQ(client_->GetUserReadyToScanState(&state), CINDRAL_COMM_FAILURE);
  EXPECT_EQ(state, USER_READY_IDLE);
  // A failed state read ends the reservation attempt with its status.
  EXPECT_EQ(client_->Reserve(), CINDRAL_COMM_FAILURE);
}

TEST_F(DeviceClientTest, FeederSensor) {
  for (uint32_t adf_state : {2u, 3u, 1u}) {
    SCOPED_TRACE(adf_state);
    sim::Config config;
    config.device.adf_state = adf_state;
    ASSERT_NO_FATAL_FAILURE(StartScanner(config));
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
    // A caller must set the flag to 0 before the call, since success with no paper loaded leaves
    // the old value in place.
    uint8_t ready = 7;  // untouched unless paper is loaded
    EXPECT_EQ(client_->IsADFReady(&ready), CINDRAL_SUCCESS);
    EXPECT_EQ(ready, adf_state == ADF_STATE_LOADED ? 1 : 7);
    TearDown();
  }
}

// Negative orientations are handed through unchanged and with a success status, so a caller has to
// check the value as well as the status.
TEST_F(DeviceClientTest, TransparencyOrientation) {
  for (int32_t orientation : {1, 2, -1, -2, -3}) {
    SCOPED_TRACE(orientation);
    sim::Config config;
    config.device.tma_orientation = orientation;
    ASSERT_NO_FATAL_FAILURE(StartScanner(config));
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
    int32_t got = 99;
    EXPECT_EQ(client_->GetTMAOrientation(&got), CINDRAL_SUCCESS);
    EXPECT_EQ(got, orientation);
    TearDown();
  }
  // The first scan interface cannot tell.
  sim::Config scan_only;
  scan_only.interfaces = sim::ScanOnly();
  ASSERT_NO_FATAL_FAILURE(StartScanner(scan_only));
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  int32_t got = 99;
  EXPECT_EQ(client_->GetTMAOrientation(&got), CINDRAL_NOT_SUPPORTED);
  // The output is reset to 0 even though the call is not supported, and the next check shows that
  // this is decided without asking the device.
  EXPECT_EQ(got, 0);
  EXPECT_EQ(Requests("QueryTMAOrientation"), 0u);
}

// The fixture's device sets values that differ from the defaults, so a converter that skips a
// field is caught. The getters read the records that Connect fetched and convert them to the
// host's units and structures.
TEST_F(DeviceClientTest, FullFeaturedDeviceFillsEveryRecord) {
  sim::Config config;
  config.device = sim::FullFeaturedDevice();
  ASSERT_NO_FATAL_FAILURE(StartScanner(config));
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  EXPECT_EQ(client_->Records().pixel_units, 600);
  EXPECT_EQ(client_->Records().extended.mayNeedRealignment(), 1u);

  SCANNER_CAPABILITIES scanner{};
  ASSERT_EQ(client_->GetScannerCapabilities(&scanner), CINDRAL_SUCCESS);
  // The host counts in 300ths of an inch: 5100 * 300 / 600 = 2550.
  EXPECT_EQ(scanner.dwMaximumWidth, 2550u);  // 5100 units at 600 per inch
  EXPECT_EQ(scanner.wRawPixelOrder, 2);
  // Bit 0x8 is the same value that selects the colour S3L mode in a job's parameters.
  EXPECT_NE(scanner.dwScanModesSupported & 0x8u, 0u);
  ADF3_CAPABILITIES adf3{};
  ASSERT_EQ(client_->GetAdf3Capabilities(&adf3), CINDRAL_SUCCESS);
  EXPECT_EQ(adf3.byHasADF, 1);
  EXPECT_EQ(adf3.byADFReverseOrder, 1);
  XPA_CAPABILITIES xpa{};
  ASSERT_EQ(client_->GetXPACapabilities(&xpa), CINDRAL_SUCCESS);
  EXPECT_EQ(xpa.byHasXPA, 1);
  EXPECT_EQ(xpa.wMaximumXResolution, 4800);
  MEDIA_CAPABILITIES slide{};
  // Media 2 is the slide and 3 below is the film, the same numbers as the scan methods of a job.
  ASSERT_EQ(client_->GetXPA3MediaCapabilities(2, &slide), CINDRAL_SUCCESS);
  EXPECT_EQ(slide.dwScanOptionsSupported & 0x10u, 0x10u);  // infrared
  RES_CAPABILITIES film{};
  ASSERT_EQ(client_->GetResCapabilities(3, &film), CINDRAL_SUCCESS);
  EXPECT_EQ(film.dwUseLegacyValues, 0u);
  EXPECT_EQ(film.wContinuousCount, 2);
  EXPECT_EQ(film.wDiscreteCount, 2);
  CONTROL_PANEL_CAPABILITIES panel{};
  ASSERT_EQ(client_->GetControlPanelCapabilities(&panel), CINDRAL_SUCCESS);
  uint32_t entries = 0, vendor = 0;
  client_->GetDestinationListEntry(&entries);
  client_->GetScannerVendor(&vendor);
  EXPECT_EQ(entries, 4u);
  EXPECT_EQ(vendor, 3u);

  SPF_CAPABILITIES spf{};
  ASSERT_EQ(client_->GetSPFCapabilities(&spf), CINDRAL_SUCCESS);
  const std::string text = sim::FullFeaturedDevice().spf_file;
  // The reported size leaves out the NUL that GetSPFData writes after the text, so a buffer needs
  // one byte more to hold both.
  EXPECT_EQ(spf.dwSPFsize, text.size());
  EXPECT_EQ(spf.byEncrypted, 1);
  // Eight spare bytes with a known fill make a write beyond the terminator visible.
  std::string data(text.size() + 8, '\x55');
  ASSERT_EQ(client_->GetSPFData(static_cast<uint32_t>(data.size()), reinterpret_cast<uint8_t*>(data.data())),
            CINDRAL_SUCCESS);
  EXPECT_EQ(data.substr(0, text.size()), text);
  EXPECT_EQ(data[text.size()], '\0');
  EXPECT_EQ(data[text.size() + 1], '\x55');  // never past the text and its NUL

  // Fetched once: the getters did not ask the device again.
  EXPECT_EQ(Requests("GetCapabilities"), 1u);
  EXPECT_EQ(Requests("GetSpfFile"), 1u);
}

// A device without SPF still connects; the lack of it shows only when these getters are called.
TEST_F(DeviceClientTest, WithoutSpfTheGettersSayNotSupported) {
  ASSERT_NO_FATAL_FAILURE(StartScanner());
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  SPF_CAPABILITIES spf{};
  EXPECT_EQ(client_->GetSPFCapabilities(&spf), CINDRAL_NOT_SUPPORTED);
  uint8_t byte = 0;
  EXPECT_EQ(client_->GetSPFData(1, &byte), CINDRAL_NOT_SUPPORTED);
}

}  // namespace
