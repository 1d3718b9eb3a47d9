#include "kit/vision/FeatureRegistration.h"

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

namespace kit {

namespace {

cv::Mat toGray8(const LumaPlane& p) {
    cv::Mat m(p.height, p.width, CV_8UC1);
    for (int y = 0; y < p.height; ++y) {
        const float* r = p.row(y);
        uint8_t* o = m.ptr<uint8_t>(y);
        for (int x = 0; x < p.width; ++x) o[x] = static_cast<uint8_t>(std::clamp(r[x] + 0.5f, 0.0f, 255.0f));
    }
    return m;
}

cv::Ptr<cv::ORB> makeOrb() {
    return cv::ORB::create(1500, 1.2f, 4, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 12);
}

}  // namespace

std::optional<Homography> ReferenceFeatures::estimate(const LumaPlane& referenceLevel, double scale,
                                                      const LumaPlane& floatingLevel) const {
    std::call_once(once_, [&] {
        makeOrb()->detectAndCompute(toGray8(referenceLevel), cv::noArray(), keypoints_, descriptors_);
    });
    if (keypoints_.size() < 20) return std::nullopt;
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    makeOrb()->detectAndCompute(toGray8(floatingLevel), cv::noArray(), kps, desc);
    if (kps.size() < 20) return std::nullopt;
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(desc, descriptors_, knn, 2);
    std::vector<cv::Point2f> src, dst;
    const double s = scale;
    for (auto& m : knn) {
        if (m.size() < 2 || m[0].distance > 0.8f * m[1].distance) continue;
        const auto& pf = kps[m[0].queryIdx].pt;
        const auto& pr = keypoints_[m[0].trainIdx].pt;
        src.emplace_back(static_cast<float>((pf.x + 0.5) / s), static_cast<float>((pf.y + 0.5) / s));
        dst.emplace_back(static_cast<float>((pr.x + 0.5) / s), static_cast<float>((pr.y + 0.5) / s));
    }
    if (src.size() < 20) return std::nullopt;
    std::vector<unsigned char> mask;
    cv::Mat h = cv::findHomography(src, dst, cv::RANSAC, 2.5 / s, mask, 2000, 0.995);
    if (h.empty()) return std::nullopt;
    int inliers = 0;
    for (unsigned char v : mask) inliers += v ? 1 : 0;
    if (inliers < 20 || inliers < 0.25 * static_cast<double>(src.size())) return std::nullopt;
    Homography out;
    for (int i = 0; i < 9; ++i) out.m[i] = h.at<double>(i / 3, i % 3);
    return out.normalized();
}

}  // namespace kit
