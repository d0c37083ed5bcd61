#include "task/filework.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace task {

FileWork::FileWork(std::size_t threads) : pool_(threads) {}

FileWork::~FileWork() { Join(); }

void FileWork::Post(std::function<void()> work) { boost::asio::post(pool_, std::move(work)); }

void FileWork::Join() { pool_.join(); }

}  // namespace task
