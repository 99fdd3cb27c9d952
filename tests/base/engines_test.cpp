// Smoke tests of the two embedded engines: QuickJS (page scripts) and ONNX Runtime (offline models).
#include <gtest/gtest.h>

#include <quickjs.h>

#include <chrono>
#include <cstdlib>

#include "core/base/onnx_runtime.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// Shared with the interrupt handler by pointer, so the test can move the deadline between
// evaluations without installing the handler again.
struct Budget {
    std::chrono::steady_clock::time_point deadline;
};

// QuickJS calls this from time to time while a script runs; a nonzero result aborts the script
// with an exception that it cannot catch.
int interrupt_when_late(JSRuntime*, void* opaque) {
    return std::chrono::steady_clock::now() > static_cast<Budget*>(opaque)->deadline ? 1 : 0;
}

// Takes the pending exception out of the context, which leaves the context ready for the next
// evaluation. The text is copied before the engine's string is freed, and a failed conversion
// gives an empty string.
std::string exception_text(JSContext* ctx) {
    JSValue e = JS_GetException(ctx);
    const char* s = JS_ToCString(ctx, e);
    std::string out = s ? s : "";
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, e);
    return out;
}

TEST(QuickJs, EvaluatesUnderLimitsAndIsInterruptedByItsBudget) {
    JSRuntime* rt = JS_NewRuntime();
    ASSERT_NE(rt, nullptr);
    // Limits of 8 MiB for the heap and 512 KiB for the stack; the two failing scripts further down
    // each run into one of them.
    JS_SetMemoryLimit(rt, 8 << 20);
    JS_SetMaxStackSize(rt, 512 << 10);
    // Generous until the spin below: a loaded machine (sanitizers, parallel
    // tests) can take longer than the spin's budget to make the context.
    Budget budget{std::chrono::steady_clock::now() + std::chrono::seconds(60)};
    JS_SetInterruptHandler(rt, interrupt_when_late, &budget);
    JSContext* ctx = JS_NewContext(rt);

    const char* ok = "[1,2,3].map(x => x * 2).join(',')";
    JSValue v = JS_Eval(ctx, ok, strlen(ok), "<test>", JS_EVAL_TYPE_GLOBAL);
    const char* s = JS_ToCString(ctx, v);
    EXPECT_STREQ(s, "2,4,6");
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, v);

    const char* spin = "for(;;){}";
    auto t0 = std::chrono::steady_clock::now();
    // From here the endless loop has 100 ms. The check against two seconds below leaves room for a
    // slow machine but still shows that the interrupt stopped it.
    budget.deadline = t0 + std::chrono::milliseconds(100);
    v = JS_Eval(ctx, spin, strlen(spin), "<test>", JS_EVAL_TYPE_GLOBAL);
    // An exception result is only a marker without a reference count, so v needs no JS_FreeValue
    // here; the error object is freed in exception_text.
    EXPECT_TRUE(JS_IsException(v));
    EXPECT_EQ(exception_text(ctx), "InternalError: interrupted");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // The old deadline has passed and would interrupt the next script at once. Ten seconds lets
    // the memory limit be what stops it.
    budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const char* hog = "let a = []; for(;;) a.push(new Array(100000).fill(1));";
    v = JS_Eval(ctx, hog, strlen(hog), "<test>", JS_EVAL_TYPE_GLOBAL);
    EXPECT_TRUE(JS_IsException(v));
    EXPECT_NE(exception_text(ctx).find("out of memory"), std::string::npos);

    // Adding 1 to the result keeps the recursive call out of tail position, so each level needs
    // its own frame.
    const char* deep = "function f(n){return f(n+1)+1} f(0)";
    v = JS_Eval(ctx, deep, strlen(deep), "<test>", JS_EVAL_TYPE_GLOBAL);
    EXPECT_TRUE(JS_IsException(v));
    EXPECT_NE(exception_text(ctx).find("stack overflow"), std::string::npos);

    // The context goes before the runtime it was created from, and the values have been released
    // by then.
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}

TEST(OnnxRuntime, RunsAModelBuiltByTheTest) {
    auto api_r = onnx_runtime_api();
    ASSERT_TRUE(api_r) << api_r.error();
    const OrtApi* api = *api_r;
    EXPECT_FALSE(onnx_runtime_version().empty());

    test::TempDir dir;
    std::string model = (dir.path() / "affine.onnx").string();
    // The model is generated by a Python script at run time, so the test needs /usr/bin/python3; a
    // nonzero exit status stops it before a session is created.
    std::string cmd = "/usr/bin/python3 " + test::source_path("tests/fixtures/make_add_model.py").string() + " " + model;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // A null status means success. The message belongs to the status, so it is copied before the
    // status is released.
    auto check = [&](OrtStatus* st) {
        if (st) {
            std::string m = api->GetErrorMessage(st);
            api->ReleaseStatus(st);
            FAIL() << m;
        }
    };
    OrtEnv* env = nullptr;
    check(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "test", &env));
    OrtSessionOptions* opts = nullptr;
    check(api->CreateSessionOptions(&opts));
    check(api->SetIntraOpNumThreads(opts, 1));
    OrtSession* session = nullptr;
    check(api->CreateSession(env, model.c_str(), opts, &session));
    OrtMemoryInfo* mem = nullptr;
    check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem));
    // The tensor uses this array in place and does not copy it, so the array must outlive x.
    float in[3] = {0.f, 1.5f, -2.f};
    int64_t shape[1] = {3};
    OrtValue* x = nullptr;
    check(api->CreateTensorWithDataAsOrtValue(mem, in, sizeof in, shape, 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &x));
    const char* in_names[] = {"x"};
    const char* out_names[] = {"y"};
    // Starting from null makes Run allocate the output, which the test then owns and has to
    // release.
    OrtValue* y = nullptr;
    check(api->Run(session, nullptr, in_names, &x, 1, out_names, 1, &y));
    float* out = nullptr;
    check(api->GetTensorMutableData(y, reinterpret_cast<void**>(&out)));
    // The expected values fit y = 2x + 1: 0 gives 1, 1.5 gives 4 and -2 gives -3.
    EXPECT_FLOAT_EQ(out[0], 1.f);
    EXPECT_FLOAT_EQ(out[1], 4.f);
    EXPECT_FLOAT_EQ(out[2], -3.f);
    // Releases run from the values down to the environment, so nothing is freed while an object
    // built on it is still there.
    api->ReleaseValue(y);
    api->ReleaseValue(x);
    api->ReleaseMemoryInfo(mem);
    api->ReleaseSession(session);
    api->ReleaseSessionOptions(opts);
    api->ReleaseEnv(env);
}

}  // namespace
}  // namespace quorin
