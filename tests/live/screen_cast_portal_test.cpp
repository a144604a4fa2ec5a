// The portal conversation against the stand-in portal on a private session
// bus: the good path, each malformed answer, the cancel codes and time-outs.

#include "live/screen_cast_portal.h"
#include "live_services.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <unistd.h>

namespace {

using live_test::PrivateSessionBus;
using live_test::StandinPortal;
using namespace std::chrono_literals;

class PortalConversation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new PrivateSessionBus();
        portal = new StandinPortal(bus->address());
    }
    static void TearDownTestSuite()
    {
        delete portal;
        delete bus;
        portal = nullptr;
        bus = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no conversation is tried
        // against a helper that did not start, and the helper's log is printed instead.
        ASSERT_TRUE(bus->ready()) << bus->log();
        ASSERT_TRUE(portal->ready()) << portal->log();
    }

    // The members the program called on the portal, in order ("Close" of the
    // session appears as "Session.Close", of a request as "Request.Close").
    static std::vector<std::string> members(const rapidjson::Document& calls)
    {
        std::vector<std::string> names;
        for (const auto& call : calls.GetArray()) {
            std::string name = call["member"].GetString();
            const std::string interface = call["interface"].GetString();
            if (interface == "org.freedesktop.portal.Session") name = "Session." + name;
            if (interface == "org.freedesktop.portal.Request") name = "Request." + name;
            // rfind with position 0 can match only at the start, which makes this a prefix test;
            // calls on other interfaces are left out of the list.
            if (interface.rfind("org.freedesktop.portal.", 0) == 0) names.push_back(name);
        }
        return names;
    }
    static rapidjson::Document callRecord()
    {
        rapidjson::Document calls;
        calls.Parse(portal->calls().c_str());
        return calls;
    }

    // Static because SetUpTestSuite runs without a fixture object and the helpers outlive the
    // single tests.
    static PrivateSessionBus* bus;
    static StandinPortal* portal;
};

PrivateSessionBus* PortalConversation::bus = nullptr;
StandinPortal* PortalConversation::portal = nullptr;

// The calls of a complete opening. There is no Session.Close in it, because the table test reads
// the record while the opened session is still in scope.
const std::vector<std::string> AllSteps = {"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"};

struct ConversationCase {
    const char* scenario;
    const char* error;  // empty: the session opens
    std::vector<std::string> members;
};

TEST_F(PortalConversation, EachAnswerGivesItsOutcome)
{
    // Once CreateSession has yielded a handle, a later failure must close that session. The rows
    // that fail in CreateSession itself have no handle, so their lists end without a close.
    const std::vector<std::string> untilSelect = {"CreateSession", "SelectSources", "Session.Close"};
    const std::vector<std::string> untilStart = {"CreateSession", "SelectSources", "Start", "Session.Close"};
    std::vector<std::string> allThenClose = AllSteps;
    allThenClose.push_back("Session.Close");
    const ConversationCase cases[] = {
        {"good", "", AllSteps},
        // The answer is signalled before the method returns: only a wait that
        // subscribed first sees it.
        {"early_response", "", AllSteps},
        {"session_object_path", "", AllSteps},
        {"two_streams", "", AllSteps},
        {"cancel_CreateSession", "ScreenCast session creation was cancelled.", {"CreateSession"}},
        {"fail_CreateSession", "ScreenCast session creation was cancelled.", {"CreateSession"}},
        {"malformed_response_CreateSession", "ScreenCast portal sent a malformed answer.", {"CreateSession"}},
        {"string_reply_CreateSession", "ScreenCast portal sent a malformed answer.", {"CreateSession"}},
        {"no_session_handle", "ScreenCast portal returned no session handle.", {"CreateSession"}},
        {"session_handle_number", "ScreenCast portal returned no session handle.", {"CreateSession"}},
        {"cancel_SelectSources", "ScreenCast source selection was cancelled.", untilSelect},
        {"fail_SelectSources", "ScreenCast source selection was cancelled.", untilSelect},
        {"string_reply_SelectSources", "ScreenCast portal sent a malformed answer.", untilSelect},
        {"cancel_Start", "ScreenCast start was cancelled.", untilStart},
        {"fail_Start", "ScreenCast start was cancelled.", untilStart},
        {"malformed_response_Start", "ScreenCast portal sent a malformed answer.", untilStart},
        {"no_streams", "ScreenCast portal returned no streams.", untilStart},
        {"empty_streams", "ScreenCast portal returned no streams.", untilStart},
        {"streams_string", "ScreenCast portal returned malformed streams.", untilStart},
        {"streams_wrong_element", "ScreenCast portal returned malformed streams.", untilStart},
        {"no_fd_list", "Could not open PipeWire remote.", allThenClose},
        {"fd_index_out_of_range", "ScreenCast returned an invalid PipeWire descriptor.", allThenClose},
        {"fd_index_negative", "ScreenCast returned an invalid PipeWire descriptor.", allThenClose},
        {"fd_reply_number", "ScreenCast returned an invalid PipeWire descriptor.", allThenClose},
    };
    // Short waits: every answer of the stand-in comes within 20 ms.
    const PortalWaits waits{2000ms, 2000ms};
    for (const ConversationCase& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Choosing the scenario forgets earlier calls, so the comparison at the end of the round
        // is not mixed up with the previous row's.
        ASSERT_TRUE(portal->setScenario(c.scenario));
        ScreenCastSession session;
        std::string error;
        const bool opened = session.open("", waits, error);
        EXPECT_EQ(error, c.error);
        // The expected error doubles as the expected outcome: "" for "good" means that open()
        // returns true, any text that it returns false.
        EXPECT_EQ(opened, std::string(c.error).empty());
        if (opened) {
            // Node 57 is expected of each row that opens, "two_streams" included.
            EXPECT_EQ(session.nodeId(), 57u);
            EXPECT_GE(session.pipeWireFd(), 0);
            EXPECT_NE(session.handle().find("/org/freedesktop/portal/desktop/session/"), std::string::npos);
        } else {
            // A failed open leaves nothing behind, even when the portal had already handed out a
            // session: no descriptor and an empty handle.
            EXPECT_EQ(session.pipeWireFd(), -1);
            EXPECT_TRUE(session.handle().empty());
        }
        EXPECT_EQ(members(callRecord()), c.members);
    }
}

TEST_F(PortalConversation, RemoteErrorGivesTheBusMessage)
{
    ASSERT_TRUE(portal->setScenario("remote_error"));
    ScreenCastSession session;
    std::string error;
    EXPECT_FALSE(session.open("", PortalWaits{2000ms, 2000ms}, error));
    // Only a fragment is looked for, since the message comes from the bus and GLib may put the
    // error's name in front of it.
    EXPECT_NE(error.find("PipeWire is not running"), std::string::npos) << error;
    std::vector<std::string> expected = AllSteps;
    // The call that fails is the last step, so all four are on record before the session is
    // closed.
    expected.push_back("Session.Close");
    EXPECT_EQ(members(callRecord()), expected);
}

TEST_F(PortalConversation, RequestsCarryTheirTokensAndOptions)
{
    ASSERT_TRUE(portal->setScenario("good"));
    ScreenCastSession session;
    std::string error;
    ASSERT_TRUE(session.open("wayland:abc", PortalWaits{2000ms, 2000ms}, error)) << error;
    // With process id 812 the base token is "stelvano_812". The suffixes checked below keep the
    // tokens of the three requests apart, and with them the request paths built from tokens.
    const std::string token = "stelvano_" + std::to_string(getpid());
    // Closed before the record is read, so that Session.Close is part of it.
    session.close();

    const rapidjson::Document calls = callRecord();
    ASSERT_TRUE(calls.IsArray());
    // The order is settled here because the checks below pick calls by index, 0 to 4.
    ASSERT_EQ(members(calls), (std::vector<std::string>{"CreateSession", "SelectSources", "Start",
                                                        "OpenPipeWireRemote", "Session.Close"}));
    const auto& create = calls[0]["args"][0];
    EXPECT_EQ(create.MemberCount(), 2u);
    EXPECT_EQ(std::string(create["handle_token"].GetString()), token);
    EXPECT_EQ(std::string(create["session_handle_token"].GetString()), token + "_session");

    const std::string handle = calls[1]["args"][0].GetString();
    // The session path has to end in the token that CreateSession asked for, as in
    // ".../stelvano_812_session".
    EXPECT_EQ(handle.substr(handle.rfind('/') + 1), token + "_session");
    const auto& select = calls[1]["args"][1];
    // The member counts pin each request's options exactly, so an option added to the program
    // fails here until the test names it.
    EXPECT_EQ(select.MemberCount(), 3u);
    EXPECT_EQ(std::string(select["handle_token"].GetString()), token + "_select");
    EXPECT_EQ(select["types"].GetUint(), 3u);
    EXPECT_FALSE(select["multiple"].GetBool());

    // Session path, parent window text, then options; the parent given to open() must arrive
    // unchanged as the second argument.
    EXPECT_EQ(std::string(calls[2]["signature"].GetString()), "(osa{sv})");
    EXPECT_EQ(std::string(calls[2]["args"][1].GetString()), "wayland:abc");
    EXPECT_EQ(calls[2]["args"][2].MemberCount(), 1u);
    EXPECT_EQ(std::string(calls[2]["args"][2]["handle_token"].GetString()), token + "_start");

    EXPECT_EQ(std::string(calls[3]["args"][0].GetString()), handle);
    EXPECT_EQ(calls[3]["args"][1].MemberCount(), 0u);
    // The close goes to the session's own object path, the same handle that the earlier calls
    // carried.
    EXPECT_EQ(std::string(calls[4]["path"].GetString()), handle);
}

TEST_F(PortalConversation, SilentPortalTimesOutAndTheDialogIsDismissed)
{
    struct Case {
        const char* scenario;
        // The rows show which wait applies where: the first to CreateSession (300 ms), the second
        // to SelectSources (1000 ms) and Start (400 ms). The other wait is set to 5000 ms in each
        // row, so using the wrong one gives another error text.
        PortalWaits waits;
        // A wait of 1000 ms is worded as "1 second", while 300 and 400 stay in milliseconds.
        const char* error;
        std::vector<std::string> members;
    } cases[] = {
        {"silent_CreateSession", {300ms, 5000ms}, "ScreenCast portal did not answer within 300 milliseconds.",
         {"CreateSession", "Request.Close"}},
        {"silent_Start", {5000ms, 400ms}, "ScreenCast portal did not answer within 400 milliseconds.",
         {"CreateSession", "SelectSources", "Start", "Request.Close", "Session.Close"}},
        {"silent_SelectSources", {5000ms, 1000ms}, "ScreenCast portal did not answer within 1 second.",
         {"CreateSession", "SelectSources", "Request.Close", "Session.Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        ASSERT_TRUE(portal->setScenario(c.scenario));
        ScreenCastSession session;
        std::string error;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(session.open("", c.waits, error));
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(error, c.error);
        // The bound lies under the 5000 ms of the wait that should not apply, with room for a slow
        // machine.
        EXPECT_LT(took, 4000ms);
        // The dismissal is sent without waiting for its reply.
        live_test::waitUntil([&] { return members(callRecord()).size() >= c.members.size(); }, 2000ms);
        // The wait above ends as soon as enough calls are recorded or after two seconds; this
        // comparison then catches a missing, surplus or misplaced one. The pending request is
        // dismissed before the session is closed.
        EXPECT_EQ(members(callRecord()), c.members);
    }
}

TEST(PortalConversationBus, UnreachableBusFailsWithTheBusMessage)
{
    TempFolder folder("stelvano_nobus");
    // The folder is real but nothing in it is called "none", so there is no socket to connect to.
    const std::string address = "unix:path=" + (folder.path() / "none").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ScreenCastSession session;
    std::string error;
    EXPECT_FALSE(session.open("", PortalWaits{}, error));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The wording is left open because it comes from the bus library; what counts is that the
    // caller gets some text.
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(session.pipeWireFd(), -1);
}

}  // namespace
