#pragma once
// Unbounded multi-producer channel. Sending never blocks; a send after the
// receiver is gone is dropped without an error reaching the sender. A channel
// reached through Sender handles is disconnected once the last of them is gone
// and nothing is queued: the receives then return at once with nothing.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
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

    // Waits until a value arrives, the time passes or the channel is disconnected.
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> d) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, d, [&] { return !q_.empty() || no_senders_locked(); });
        return pop_locked();
    }

    // Waits until a value arrives or the channel is disconnected.
    std::optional<T> recv() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !q_.empty() || no_senders_locked(); });
        return pop_locked();
    }

    // Every Sender is gone and nothing is left to receive.
    bool disconnected() const {
        std::lock_guard lock(m_);
        return q_.empty() && no_senders_locked();
    }

    // Kept by Sender: a channel whose senders all went is disconnected.
    void attach_sender() {
        std::lock_guard lock(m_);
        counted_ = true;
        ++senders_;
    }
    void detach_sender() {
        {
            std::lock_guard lock(m_);
            if (--senders_ > 0) return;
        }
        cv_.notify_all();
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
    bool no_senders_locked() const { return counted_ && senders_ == 0; }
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
    bool counted_ = false;  // a Sender was ever attached
    size_t senders_ = 0;
};

// Sender/receiver pair over one shared channel: dropping the receiver closes it.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<Channel<T>> c) : c_(std::move(c)) { attach(); }
    Sender(const Sender& o) : c_(o.c_) { attach(); }
    Sender(Sender&& o) noexcept : c_(std::move(o.c_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(c_, o.c_);
        return *this;
    }
    ~Sender() {
        if (c_) c_->detach_sender();
    }
    // False when the receiver is gone (the value is dropped).
    bool send(T v) const { return c_ && c_->send(std::move(v)); }

private:
    void attach() {
        if (c_) c_->attach_sender();
    }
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
