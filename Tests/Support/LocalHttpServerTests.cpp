#include "Support/LocalHttpServer.h"

#include <gtest/gtest.h>

using Tavorin::Testing::LocalHttpServer;

namespace
{
    struct Answer
    {
        bool opened = false;
        int status = 0;
        juce::String body;
    };

    Answer post (const juce::String& address, const juce::String& body, int timeoutMs = 5000)
    {
        int status = 0;
        auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                           .withExtraHeaders ("Content-Type: text/plain\r\nX-Probe: one\r\n")
                           .withConnectionTimeoutMs (timeoutMs)
                           .withNumRedirectsToFollow (0)
                           .withStatusCode (&status);
        auto stream = juce::URL (address).withPOSTData (body).createInputStream (options);

        Answer a;
        a.opened = stream != nullptr;
        a.status = status;
        if (stream != nullptr)
            a.body = stream->readEntireStreamAsString();
        return a;
    }
}

TEST (LocalHttpServerThreads, RecordsTheRequestAndSendsTheAnswer)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request& r)
                            { return LocalHttpServer::Response::withStatus (202, "got " + r.path); });
    ASSERT_GT (server.port(), 0);

    // Larger than curl's threshold for "Expect: 100-continue".
    auto body = juce::String::repeatedString ("x", 5000);
    auto answer = post (server.baseUrl() + "/v1/events", body);

    EXPECT_TRUE (answer.opened);
    EXPECT_EQ (answer.status, 202);
    EXPECT_EQ (answer.body, "got /v1/events");

    auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].target, "/v1/events");
    EXPECT_EQ (requests[0].path, "/v1/events");
    EXPECT_EQ (requests[0].header ("x-probe"), "one");
    EXPECT_EQ (requests[0].header ("Content-Type"), "text/plain");
    EXPECT_TRUE (requests[0].bodyText() == body);
}

TEST (LocalHttpServerThreads, RefusesConnectionsPastItsBound)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response {}; }, 1);

    EXPECT_EQ (post (server.baseUrl() + "/a", "1").status, 200);
    auto second = post (server.baseUrl() + "/b", "2", 2000);
    EXPECT_FALSE (second.opened);
    EXPECT_EQ (second.status, 0);
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (LocalHttpServerThreads, HoldsAnUnansweredRequestUntilTheClientGivesUp)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response::hang(); });

    auto answer = post (server.baseUrl() + "/slow", "body", 1000);
    EXPECT_FALSE (answer.opened);
    EXPECT_EQ (answer.status, 0);
    EXPECT_TRUE (server.waitForRequests (1, 1000));

    server.stop();
    server.stop();
}

TEST (LocalHttpServerThreads, ClosingWithoutAnswerGivesNoStatus)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&)
                            {
                                LocalHttpServer::Response r;
                                r.action = LocalHttpServer::Response::Action::closeAtOnce;
                                return r;
                            });

    auto answer = post (server.baseUrl() + "/x", "body");
    EXPECT_FALSE (answer.opened);
    EXPECT_EQ (answer.status, 0);
}
