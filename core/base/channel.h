#pragma once
// Unbounded multi-producer channel. Sending never blocks; a send after the
// receiver is gone is dropped without an error reaching the sender.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorin {

template <class T>
class Channel {
public:
    // Returns false when the receiving side has closed.
    bool send(T v) {
        {
            std::lock_guard lock(m_);
            if (closed_) return false;
            q_.push_back(std::move(v));
        }
        cv_.notify_one();
        return true;
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(m_);
        return pop_locked();
    }

    // Waits until a value arrives or the time passes.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> d) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, d, [&] { return !q_.empty(); });
        return pop_locked();
    }

    std::optional<T> recv() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !q_.empty(); });
        return pop_locked();
    }

    // Everything queued now, in order.
    std::vector<T> drain() {
        std::lock_guard lock(m_);
        std::vector<T> out;
        out.reserve(q_.size());
        for (auto& v : q_) out.push_back(std::move(v));
        q_.clear();
        return out;
    }

    void close() {
        std::lock_guard lock(m_);
        closed_ = true;
        q_.clear();
    }

    size_t size() const {
        std::lock_guard lock(m_);
        return q_.size();
    }

private:
    std::optional<T> pop_locked() {
        if (q_.empty()) return std::nullopt;
        T v = std::move(q_.front());
        q_.pop_front();
        return v;
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> q_;
    bool closed_ = false;
};

// Sender/receiver pair over one shared channel: dropping the receiver closes it.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<Channel<T>> c) : c_(std::move(c)) {}
    bool send(T v) const { return c_->send(std::move(v)); }

private:
    std::shared_ptr<Channel<T>> c_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<Channel<T>> c) : c_(std::move(c)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
        if (c_) c_->close();
    }
    Channel<T>& operator*() const { return *c_; }
    Channel<T>* operator->() const { return c_.get(); }

private:
    std::shared_ptr<Channel<T>> c_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto c = std::make_shared<Channel<T>>();
    return {Sender<T>(c), Receiver<T>(c)};
}

}  // namespace quorin
