// A host with no module loaded and the fake module's types registered.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host/host.h"
#include "tests/host/fake_module.h"

class FakeModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<host::Host>(fake::noModule());
        fake::registerAll();
    }
    void TearDown() override { host_.reset(); }

    host::Host& host() { return *host_; }

    std::unique_ptr<host::Host> host_;
};
